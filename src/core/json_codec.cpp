/*
 * Writes JSON replies and reads JSON request bodies. On the way out, writeValue walks a value
 * recursively and appends to one string, leaving texts and keys to writeString; the sorted forms
 * first put the keys in byte order. On the way in, decodeRequest lets Boost's streaming parser
 * drive a MemberCollector, which keeps the root's kind and its top-level members, and then matches
 * those members to the requested fields. A text view may point into the body, so the body has to
 * outlive the decoded fields.
 */
#include "core/json_codec.hpp"

#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text.hpp"

namespace orva::json {
namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when the first byte starts
// no valid sequence.
std::size_t validUtf8Length(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(0);
  if (c < 0x80) return 1;
  std::size_t need;
  // These bounds apply to the second byte alone; later bytes take the full range 0x80 to 0xBF.
  // Raising `lo` rejects overlong forms, so E0 80 80 fails because 0x80 is below 0xA0, and
  // lowering `hi` after F4 stops at U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid. This check has to come before
  // byte(1) is read.
  if (s.size() < need) return 0;
  if (byte(1) < lo || byte(1) > hi) return 0;
  for (std::size_t i = 2; i < need; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return need;
}

// Bytes that are written as they are: printable ASCII (DEL included) other than the quote,
// the backslash and the three HTML-sensitive characters.
constexpr std::array<bool, 256> makePlainTable() {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return plain;
}
constexpr auto kPlain = makePlainTable();

// The length of the run of plain bytes at the start of `s`. Long texts (base64 file content)
// are plain throughout, so they are scanned sixteen bytes at a time where SSE2 is there.
std::size_t plainRun(std::string_view s) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), less = _mm_set1_epi8('<'),
                greater = _mm_set1_epi8('>'), ampersand = _mm_set1_epi8('&'), space = _mm_set1_epi8(0x20);
  // Only whole blocks are loaded, so no byte past the end is read; the table loop below finishes a
  // tail of up to fifteen bytes.
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    // As signed bytes, everything below 0x20 and everything from 0x80 up is less than 0x20.
    __m128i special = _mm_cmplt_epi8(v, space);
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, quote));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, backslash));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, less));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, greater));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, ampersand));
    // Bit k of the mask stands for byte k of the block, so the lowest set bit is the first special
    // byte. With the block at i = 16 and a quote at its fourth byte, the result is 16 + 3 = 19.
    if (const int mask = _mm_movemask_epi8(special); mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < s.size() && kPlain[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

void writeString(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of plain bytes are copied in one go.
    if (const std::size_t run = plainRun(s.substr(i)); run > 0) {
      out.append(s.data() + i, run);
      i += run;
      if (i == s.size()) break;
    }
    // plainRun stopped here, so this byte needs an escape or starts a sequence outside ASCII. Each
    // branch below advances `i` by at least one, which is what ends the loop.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    std::size_t n = validUtf8Length(s.substr(i));
    if (n == 0) {
      // Only one byte is skipped, so whatever follows a broken lead byte is examined afresh: C3 28
      // gives U+FFFD and then "(".
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::string_view seq = s.substr(i, n);
    // These two separators are legal in JSON strings, but older JavaScript takes them for line
    // ends inside a string literal.
    if (seq == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (seq == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out += seq;
    }
    i += n;
  }
  out += '"';
}

// Calls itself for each nested array or object, so stack use grows with the depth of the value.
// Members come out in stored order; a caller that needs sorted keys sorts before calling, and
// sortedObject orders one level only.
void writeValue(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: out += "null"; break;
    case boost::json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    case boost::json::kind::int64: out += std::to_string(v.get_int64()); break;
    case boost::json::kind::uint64: out += std::to_string(v.get_uint64()); break;
    case boost::json::kind::double_:
      // JSON has no infinities or NaN (Boost would write "Infinity"): they go as null.
      out += std::isfinite(v.get_double()) ? boost::json::serialize(v) : "null";
      break;
    case boost::json::kind::string: writeString(out, v.get_string()); break;
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.get_array()) {
        if (!first) out += ',';
        first = false;
        writeValue(out, item);
      }
      out += ']';
      break;
    }
    case boost::json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.get_object()) {
        if (!first) out += ',';
        first = false;
        writeString(out, key);
        out += ':';
        writeValue(out, item);
      }
      out += '}';
      break;
    }
  }
}

// The three numeric kinds share one name because the error messages speak of JSON types, not of
// how Boost stores a number.
const char* kindName(boost::json::kind k) {
  switch (k) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "bool";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: return "number";
    case boost::json::kind::string: return "string";
    case boost::json::kind::array: return "array";
    case boost::json::kind::object: return "object";
  }
  return "value";
}

const char* fieldTypeName(FieldKind k) {
  switch (k) {
    case FieldKind::text:
    case FieldKind::textView: return "string";
    case FieldKind::integer: return "int64";
    case FieldKind::boolean: return "bool";
  }
  return "value";
}

}  // namespace

std::string encode(const boost::json::value& value) {
  std::string out;
  writeValue(out, value);
  out += '\n';
  return out;
}

// `fill` must write exactly `size` characters that need no escaping, since they bypass
// writeString. `key` must not already be in `object`: an equal name is not replaced, so both
// members would be written.
std::string encodeSortedWithText(const boost::json::object& object, std::string_view key, std::size_t size,
                                 const std::function<void(char*)>& fill) {
  const boost::json::object sorted = sortedObject(object);
  std::string out;
  // An estimate that spares reallocations, not a limit: two members and a text of 1000 characters
  // reserve 1000 + 64 * 3 + 2 = 1194.
  out.reserve(size + 64 * (sorted.size() + 1) + 2);
  out += '{';
  bool placed = false;
  auto placeText = [&] {
    writeString(out, key);
    out += ":\"";
    // Kept as an offset because the resize may move the buffer. The pointer given to `fill` is
    // good for that call only, as later appends can move the buffer again.
    const std::size_t at = out.size();
    out.resize(at + size);
    fill(out.data() + at);
    out += '"';
    placed = true;
  };
  bool first = true;
  for (const auto& [name, item] : sorted) {
    if (!first) out += ',';
    first = false;
    // The text goes in front of the first name greater than `key`: with members "a" and "d", key
    // "c" is written when the loop reaches "d". `placed` keeps it from being written again before
    // later names.
    if (!placed && key < std::string_view(name)) {
      placeText();
      out += ',';
    }
    writeString(out, name);
    out += ':';
    writeValue(out, item);
  }
  // Reached when no name is greater than `key`, or when the object is empty; in the latter case no
  // comma may come first.
  if (!placed) {
    if (!first) out += ',';
    placeText();
  }
  out += "}\n";
  return out;
}

// Pointers are sorted rather than pairs, so each value moves once, straight to its final place.
// The source object keeps its keys but is left with moved-from values.
boost::json::object sortedObject(boost::json::object&& object) {
  std::vector<boost::json::key_value_pair*> items;
  items.reserve(object.size());
  for (auto& item : object) items.push_back(&item);
  std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
  boost::json::object sorted(object.storage());
  sorted.reserve(items.size());
  // Same storage: the values (a file's base64 text, say) move instead of being copied.
  for (auto* item : items) sorted.emplace(item->key(), std::move(item->value()));
  return sorted;
}

// Copies every value and leaves the source untouched. The result uses the default memory resource,
// whatever storage the source had.
boost::json::object sortedObject(const boost::json::object& object) {
  std::vector<const boost::json::key_value_pair*> items;
  for (const auto& item : object) items.push_back(&item);
  std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
  boost::json::object sorted;
  sorted.reserve(items.size());
  for (const auto* item : items) sorted.emplace(item->key(), item->value());
  return sorted;
}

// An absent name yields a reference to one static empty string, so the caller can hold the result
// in either case; a found text lives as long as these fields.
const std::string& RequestFields::text(std::string_view name) const {
  static const std::string empty;
  auto it = texts_.find(name);
  return it == texts_.end() ? empty : it->second;
}

std::int64_t RequestFields::integer(std::string_view name) const {
  auto it = integers_.find(name);
  return it == integers_.end() ? 0 : it->second;
}

std::string_view RequestFields::textView(std::string_view name) const {
  auto it = views_.find(name);
  if (it == views_.end()) return {};
  // A text without escapes gives a view into the request body, an unescaped one a view into the
  // string held here. Callers can't tell which they got, so they must keep both the body and this
  // object alive and in place while they use it.
  return std::visit([](const auto& text) { return std::string_view(text); }, it->second);
}

bool RequestFields::boolean(std::string_view name) const {
  auto it = booleans_.find(name);
  return it == booleans_.end() ? false : it->second;
}

namespace {

// The root of a request body and its top-level members, gathered as the parser goes, so that
// a long text (a file chunk in base64) is seen where it lies in the body instead of copied.
class MemberCollector {
 public:
  // -1 converts to the largest std::size_t, so the collector sets no limit on sizes; decodeRequest
  // limits the nesting depth instead.
  static constexpr std::size_t max_array_size = -1;
  static constexpr std::size_t max_object_size = -1;
  static constexpr std::size_t max_string_size = -1;
  static constexpr std::size_t max_key_size = -1;

  struct Member {
    std::string key;
    boost::json::kind kind = boost::json::kind::null;
    // A text without escapes is a view into the body; one with escapes is kept unescaped in
    // `owned` (never viewed from here: the member moves when the list grows).
    std::string_view inBody;
    std::string owned;
    bool escaped = false;
    std::int64_t integer = 0;
    bool boolean = false;
  };

  explicit MemberCollector(std::string_view body) : body_(body) {}

  boost::json::kind rootKind() const { return rootKind_; }
  std::vector<Member>& members() { return members_; }

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_array_begin(boost::system::error_code&) { return begin(boost::json::kind::array); }
  // The comma operator lowers the depth and then yields true; a false result would make the parser
  // stop.
  bool on_array_end(std::size_t, boost::system::error_code&) { return --depth_, true; }
  bool on_object_begin(boost::system::error_code&) { return begin(boost::json::kind::object); }
  bool on_object_end(std::size_t, boost::system::error_code&) { return --depth_, true; }
  bool on_string_part(std::string_view s, std::size_t, boost::system::error_code&) {
    // Pieces of a text that does not arrive whole are gathered here. The flag tells on_string that
    // its own piece is only the end of the text, even where that piece lies inside the body.
    if (atMember()) pending_.append(s.data(), s.size()), pendingParts_ = true;
    return true;
  }
  bool on_string(std::string_view s, std::size_t, boost::system::error_code&) {
    if (!atMember()) return scalar(boost::json::kind::string);
    Member& member = record(boost::json::kind::string);
    // The parser may hand over unescaped text from a buffer of its own, which is reused. Only a
    // text that came in a single piece and lies within the body can be kept as a view; anything
    // else is copied.
    if (!pendingParts_ && s.data() >= body_.data() && s.data() + s.size() <= body_.data() + body_.size()) {
      member.inBody = s;
    } else {
      pending_.append(s.data(), s.size());
      member.owned = std::move(pending_);
      member.escaped = true;
    }
    // A moved-from string has no specified content, so it is cleared before the next text is
    // appended to it.
    pending_.clear();
    pendingParts_ = false;
    return true;
  }
  bool on_key_part(std::string_view s, std::size_t, boost::system::error_code&) {
    // Deeper keys must stay out of key_. In {"a":{"b":1},"c":2} the "b" would otherwise still be
    // there when "c" arrives, and the last member would be called "bc".
    if (depth_ == 1) key_.append(s.data(), s.size());
    return true;
  }
  bool on_key(std::string_view s, std::size_t, boost::system::error_code&) {
    if (depth_ == 1) key_.append(s.data(), s.size());
    return true;
  }
  bool on_number_part(std::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t i, std::string_view, boost::system::error_code&) {
    if (atMember()) record(boost::json::kind::int64).integer = i;
    return scalar(boost::json::kind::int64);
  }
  bool on_uint64(std::uint64_t, std::string_view, boost::system::error_code&) {
    // Integers too large for std::int64_t arrive here. Their value is dropped and the kind kept,
    // which is enough for decodeRequest to refuse them.
    if (atMember()) record(boost::json::kind::uint64);
    return scalar(boost::json::kind::uint64);
  }
  bool on_double(double, std::string_view, boost::system::error_code&) {
    if (atMember()) record(boost::json::kind::double_);
    return scalar(boost::json::kind::double_);
  }
  bool on_bool(bool b, boost::system::error_code&) {
    if (atMember()) record(boost::json::kind::bool_).boolean = b;
    return scalar(boost::json::kind::bool_);
  }
  bool on_null(boost::system::error_code&) {
    if (atMember()) record(boost::json::kind::null);
    return scalar(boost::json::kind::null);
  }
  bool on_comment_part(std::string_view, boost::system::error_code&) { return true; }
  bool on_comment(std::string_view, boost::system::error_code&) { return true; }

 private:
  // A value directly inside the root object, whose key was the last one read.
  bool atMember() const { return depth_ == 1 && rootKind_ == boost::json::kind::object; }

  bool begin(boost::json::kind kind) {
    if (depth_ == 0) rootKind_ = kind;
    // Has to run before the depth goes up, because the container itself is the member. For
    // {"a":[1]}, "{" sets the root kind and depth 1, "[" records "a" as an array and goes to depth
    // 2, and the 1 is ignored.
    if (atMember()) record(kind);
    ++depth_;
    return true;
  }
  bool scalar(boost::json::kind kind) {
    if (depth_ == 0) rootKind_ = kind;
    return true;
  }
  // A repeated key keeps its first place and takes the later value, as Boost's objects do.
  Member& record(boost::json::kind kind) {
    Member* member = nullptr;
    for (auto& existing : members_) {
      if (existing.key == key_) member = &existing;
    }
    if (member == nullptr) member = &members_.emplace_back();
    member->key = std::move(key_);
    // `integer` and `boolean` are not reset for a repeated key; they are read only when `kind`
    // matches, and the callback for that kind sets them.
    member->kind = kind;
    member->inBody = {};
    member->owned.clear();
    member->escaped = false;
    key_.clear();
    // The reference holds until the next new member is added, since the vector may then move its
    // elements. Callers fill in the value at once.
    return *member;
  }

  std::string_view body_;
  int depth_ = 0;
  boost::json::kind rootKind_ = boost::json::kind::null;
  std::vector<Member> members_;
  std::string key_;
  std::string pending_;
  bool pendingParts_ = false;
};

}  // namespace

Result<RequestFields> decodeRequest(std::string_view body, std::initializer_list<FieldSpec> fields) {
  boost::json::parse_options options;
  // Malformed bytes in a text do not fail the request; they reach the field as they were sent.
  options.allow_invalid_utf8 = true;
  // No request of the local endpoints nests deeper than two levels; 32 bounds the parser's
  // work and stack for hostile bodies.
  options.max_depth = kMaxRequestDepth;
  // The handler gets the same body that is parsed below; its test for views compares addresses
  // within it.
  boost::json::basic_parser<MemberCollector> parser(options, body);
  boost::system::error_code ec;
  // `false` says that no more input follows, so a truncated body is an error. write_some stops
  // after the first complete value, so text after it is not an error, as it would be with write.
  parser.write_some(false, body.data(), body.size(), ec);
  if (ec) {
    // The body is examined rather than the error code, so an empty body and one of white space
    // alone get the same answer.
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return Error{"EOF"};
    if (ec == boost::json::error::too_deep) {
      return Error{"invalid JSON: nested deeper than " + std::to_string(kMaxRequestDepth) + " levels"};
    }
    return Error{"invalid JSON: " + ec.message()};
  }
  MemberCollector& root = parser.handler();

  RequestFields result;
  // A body of just "null" counts as a request with no fields set.
  if (root.rootKind() == boost::json::kind::null) return result;
  if (root.rootKind() != boost::json::kind::object) {
    return Error{std::string("json: cannot unmarshal ") + kindName(root.rootKind()) + " into request object"};
  }
  auto& members = root.members();

  for (const FieldSpec& field : fields) {
    // Exact name first; otherwise the last key that matches ignoring case.
    MemberCollector::Member* value = nullptr;
    for (auto& member : members) {
      if (member.key == field.name) value = &member;
    }
    if (value == nullptr) {
      for (auto& member : members) {
        // No break, so a later match wins: for field "name", a body with "Name" and then "NAME"
        // uses "NAME".
        if (equalsIgnoreCase(member.key, field.name)) value = &member;
      }
    }
    // Null is skipped before the type checks, so it is accepted for a field of any kind.
    if (value == nullptr || value->kind == boost::json::kind::null) continue;

    auto typeError = [&] {
      return Error{std::string("json: cannot unmarshal ") + kindName(value->kind) + " into field " +
                   std::string(field.name) + " of type " + fieldTypeName(field.kind)};
    };
    std::string key(field.name);
    switch (field.kind) {
      case FieldKind::text:
        if (value->kind != boost::json::kind::string) return typeError();
        result.texts_[key] = value->escaped ? value->owned : std::string(value->inBody);
        break;
      case FieldKind::textView:
        if (value->kind != boost::json::kind::string) return typeError();
        // A text that had escapes lives in the member; it moves into the fields.
        if (value->escaped) {
          result.views_[key] = std::move(value->owned);
        } else {
          result.views_[key] = value->inBody;
        }
        break;
      case FieldKind::boolean:
        if (value->kind != boost::json::kind::bool_) return typeError();
        result.booleans_[key] = value->boolean;
        break;
      case FieldKind::integer:
        // Only numbers the parser reports as int64 pass. 3.0 arrives as a double and is refused
        // although it is whole, and 9223372036854775808 is refused as one above the int64 maximum.
        if (value->kind == boost::json::kind::int64) {
          result.integers_[key] = value->integer;
        } else if (value->kind == boost::json::kind::uint64 || value->kind == boost::json::kind::double_) {
          return Error{"json: cannot unmarshal number into field " + key + " of type int64"};
        } else {
          return typeError();
        }
        break;
    }
  }
  return result;
}

}  // namespace orva::json
