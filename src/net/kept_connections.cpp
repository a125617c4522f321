#include "net/kept_connections.hpp"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <vector>

#include "net/gateway_address.hpp"

namespace orva::net {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// How often a loop looks for kept connections to close (idle too long, or for a gateway that
// is no longer the current one).
constexpr auto kSweepPeriod = std::chrono::seconds(1);

bool sameGateway(const KeptFor& a, const KeptFor& b) { return a.gateway == b.gateway && a.generation == b.generation; }

// Whether the gateway has neither closed the connection nor sent anything since its last reply:
// a peek that would block. A kept socket stays in non-blocking mode (set when it is kept),
// which its asynchronous operations do not mind.
bool stillSilent(tcp::socket& socket) {
  error_code ec;
  char byte = 0;
  socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
  return ec == asio::error::would_block;
}

// The kept connections of one loop; used only on that loop's thread.
class KeptConnections : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit KeptConnections(asio::execution_context& context) : service(context) {}

  std::optional<tcp::socket> take(const KeptFor& where) {
    const auto now = Clock::now();
    for (auto i = kept_.size(); i-- > 0;) {
      if (!sameGateway(kept_[i].where, where)) continue;
      Kept entry = std::move(kept_[i]);
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
      if (now - entry.since < kKeptIdleTime && stillSilent(entry.socket)) return std::move(entry.socket);
      // Closed with the entry: the gateway ended it, sent something unasked, or it waited too long.
    }
    return std::nullopt;
  }

  void keep(tcp::socket socket, KeptFor where) {
    if (!socket.non_blocking()) {
      error_code ec;
      socket.non_blocking(true, ec);
      if (ec) return;
    }
    const auto count = std::count_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return sameGateway(k.where, where); });
    if (static_cast<std::size_t>(count) >= kKeptPerLoop) {
      // The oldest goes.
      kept_.erase(std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return sameGateway(k.where, where); }));
    }
    const auto executor = socket.get_executor();
    kept_.push_back({std::move(where), std::move(socket), Clock::now()});
    if (!sweeping_) {
      if (!sweeper_) sweeper_.emplace(executor);
      sweeping_ = true;
      scheduleSweep();
    }
  }

 private:
  struct Kept {
    KeptFor where;
    tcp::socket socket;
    Clock::time_point since;
  };

  void scheduleSweep() {
    sweeper_->expires_after(kSweepPeriod);
    sweeper_->async_wait([this](const error_code& ec) {
      if (ec) return;
      sweep();
    });
  }

  // Closes the connections idle too long, those for an address no longer current, and those
  // the gateway has closed (so that they hold no descriptor until the next take).
  void sweep() {
    const auto now = Clock::now();
    std::erase_if(kept_, [&](Kept& k) {
      return now - k.since >= kKeptIdleTime || k.where.gateway->generation() != k.where.generation ||
             !stillSilent(k.socket);
    });
    if (kept_.empty()) {
      sweeping_ = false;
      return;
    }
    scheduleSweep();
  }

  void shutdown() override {
    kept_.clear();
    sweeper_.reset();
  }

  std::vector<Kept> kept_;
  std::optional<asio::steady_timer> sweeper_;
  bool sweeping_ = false;
};

KeptConnections& keptOn(const asio::any_io_executor& loop) {
  return asio::use_service<KeptConnections>(asio::query(loop, asio::execution::context));
}

}  // namespace

std::optional<tcp::socket> takeKeptConnection(const asio::any_io_executor& loop, const KeptFor& where) {
  return keptOn(loop).take(where);
}

void keepConnection(tcp::socket socket, KeptFor where) {
  const auto executor = socket.get_executor();
  keptOn(executor).keep(std::move(socket), std::move(where));
}

}  // namespace orva::net
