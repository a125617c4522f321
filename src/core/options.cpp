/*
 * Walks the argument list once, left to right, looking each name up in a table that also drives
 * the usage text. The table's kind decides whether a value is required and how it is read. The
 * first bad argument ends the walk with an error, and a help request ends it early too. A new
 * option takes more than a table row: text and flag values each go to one fixed field, and
 * integers are told apart by testing for "width".
 */
#include "core/options.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace orva {
namespace {

enum class Kind { text, flag, integer };

struct OptionSpec {
  std::string_view name;
  Kind kind;
  std::string_view usage;
};

// Kept in name order: the usage text lists them so.
constexpr OptionSpec kOptionSpecs[] = {
    {"height", Kind::integer, "Window height in pixels"},
    {"server", Kind::text, "ORVA Gateway Server URL"},
    {"test-init", Kind::flag, "Test webview and local server initialization and exit"},
    {"width", Kind::integer, "Window width in pixels"},
};

const OptionSpec* findSpec(std::string_view name) {
  for (const auto& spec : kOptionSpecs) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

std::optional<bool> parseBool(std::string_view text) {
  static constexpr std::string_view trueWords[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view falseWords[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(trueWords), std::end(trueWords), text) != std::end(trueWords)) return true;
  if (std::find(std::begin(falseWords), std::end(falseWords), text) != std::end(falseWords)) return false;
  return std::nullopt;
}

// Integers as a C-like literal: optional sign, then decimal, 0x hex, 0o or leading-0 octal, 0b binary.
struct IntegerParse {
  std::optional<std::int64_t> value;
  bool outOfRange = false;
};

// Reads the digits as an unsigned magnitude and applies the sign last, because the most negative
// 64-bit value has a magnitude one above the largest positive one. "-0x10" gives a minus sign,
// base 16 and magnitude 16, hence -16.
IntegerParse parseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // A prefix counts only with something after it. A bare "0x" falls through to the octal branch,
  // where "x" is no digit and fails, while a lone "0" stays decimal.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16, text.remove_prefix(2);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'o' || text[1] == 'O')) {
    base = 8, text.remove_prefix(2);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
    base = 2, text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8, text.remove_prefix(1);
  }
  if (text.empty() || text[0] == '+' || text[0] == '-') return {};
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // from_chars runs to the first character that is no digit of the base, even past an overflow, so
  // trailing junk is reported as a parse error rather than as out of range.
  if (end != text.data() + text.size()) return {};
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  // An overflow leaves magnitude at 0, so the error code must be tested along with the limit.
  if (ec == std::errc::result_out_of_range || magnitude > limit) return {std::nullopt, true};
  if (ec != std::errc{}) return {};
  // The unsigned subtraction wraps, which yields the minimum for a magnitude of 2^63 without
  // negating a signed value that cannot hold it.
  if (negative) return {static_cast<std::int64_t>(0 - magnitude)};
  return {static_cast<std::int64_t>(magnitude)};
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Starts from a fresh result, so options read before the error are dropped and the server is
// empty.
ParsedCommandLine failure(std::string message) {
  ParsedCommandLine result;
  result.outcome = ParsedCommandLine::Outcome::error;
  result.error = std::move(message);
  return result;
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args,
                                   const std::string& defaultServer) {
  ParsedCommandLine result;
  result.options.server = defaultServer;

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" also counts as an ordinary argument and ends the options without an error.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the options
    }
    std::string_view body = arg.substr(dashes);
    // Catches a third dash or a missing name, as in "---width" or "--=5".
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      return failure("bad flag syntax: " + std::string(arg));
    }
    std::string_view name = body;
    std::optional<std::string_view> attached;
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      attached = body.substr(eq + 1);
    }

    const OptionSpec* spec = findSpec(name);
    if (spec == nullptr) {
      if (name == "help" || name == "h") {
        result.outcome = ParsedCommandLine::Outcome::help;
        return result;
      }
      return failure("flag provided but not defined: -" + std::string(name));
    }

    std::string_view value;
    if (spec->kind == Kind::flag) {
      // A flag leaves the next argument alone: "--test-init false" turns it on, and the walk then
      // stops at "false".
      value = attached.value_or("true");
    } else if (attached) {
      value = *attached;
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so "--server --width" sets the server
      // to "--width".
      value = args[++i];
    } else {
      return failure("flag needs an argument: -" + std::string(name));
    }

    auto invalid = [&](std::string_view why) {
      return failure("invalid " + std::string(spec->kind == Kind::flag ? "boolean " : "") + "value " +
                     quoted(value) + " for flag -" + std::string(name) + ": " + std::string(why));
    };
    switch (spec->kind) {
      case Kind::text:
        result.options.server = std::string(value);
        break;
      case Kind::flag: {
        auto parsed = parseBool(value);
        if (!parsed) return invalid("parse error");
        result.options.testInit = *parsed;
        break;
      }
      case Kind::integer: {
        auto parsed = parseInteger(value);
        if (!parsed.value) return invalid(parsed.outOfRange ? "value out of range" : "parse error");
        (name == "width" ? result.options.width : result.options.height) = *parsed.value;
        break;
      }
    }
  }
  return result;
}

std::string usageText(std::string_view programPath, const std::string& defaultServer) {
  std::string text = "Usage of " + std::string(programPath) + ":\n";
  for (const auto& spec : kOptionSpecs) {
    text += "  -" + std::string(spec.name);
    std::string defaultValue;
    switch (spec.kind) {
      case Kind::text:
        text += " string";
        if (!defaultServer.empty()) defaultValue = quoted(defaultServer);
        break;
      case Kind::integer:
        text += " int";
        // Reads the defaults from a fresh Options, so the usage text follows the initialisers in
        // the struct.
        defaultValue = std::to_string(spec.name == "width" ? Options{}.width : Options{}.height);
        break;
      case Kind::flag:
        break;
    }
    text += "\n    \t" + std::string(spec.usage);
    if (!defaultValue.empty()) text += " (default " + defaultValue + ")";
    text += "\n";
  }
  return text;
}

}  // namespace orva
