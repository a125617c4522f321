#pragma once
// The JSON conventions of the local endpoints: how replies are written and how request
// bodies are read.

#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace orva::json {

// Writes `value` followed by "\n". Objects keep the order they were built in; "<", ">", "&",
// U+2028 and U+2029 inside strings are written as \u escapes, bytes that are not valid
// UTF-8 as U+FFFD, and infinite or NaN numbers as null.
std::string encode(const boost::json::value& value);

// encode(sortedObject(object)) with one more string member, `key`, whose `size` characters
// `fill` writes in place: a long text that needs no escaping (base64) goes straight into the
// reply rather than through strings of its own.
std::string encodeSortedWithText(const boost::json::object& object, std::string_view key, std::size_t size,
                                 const std::function<void(char*)>& fill);

// The same object with its keys in ascending byte order, as map-like replies are written.
boost::json::object sortedObject(const boost::json::object& object);
boost::json::object sortedObject(boost::json::object&& object);

// `textView`: a text read through textView(), pointing into the body when it held no
// escapes (a file chunk in base64, hundreds of kilobytes, is not copied); the body must
// outlive the fields.
enum class FieldKind { text, textView, integer, boolean };

struct FieldSpec {
  std::string_view name;
  FieldKind kind;
};

// Decoded request fields; an absent key reads as its zero value.
class RequestFields {
 public:
  const std::string& text(std::string_view name) const;
  std::string_view textView(std::string_view name) const;
  std::int64_t integer(std::string_view name) const;
  bool boolean(std::string_view name) const;

 private:
  friend Result<RequestFields> decodeRequest(std::string_view, std::initializer_list<FieldSpec>);
  std::map<std::string, std::string, std::less<>> texts_;
  // A view into the body, or the text itself when it had escapes.
  std::map<std::string, std::variant<std::string_view, std::string>, std::less<>> views_;
  std::map<std::string, std::int64_t, std::less<>> integers_;
  std::map<std::string, bool, std::less<>> booleans_;
};

// How deep arrays and objects may nest in a request body.
inline constexpr std::size_t kMaxRequestDepth = 32;

// Decodes the first JSON value of `body` into the named fields: keys match their field by
// exact name first, otherwise ignoring letter case; unknown keys are ignored; a value of the
// wrong type, a body that is not JSON, one nested deeper than kMaxRequestDepth or an empty body
// is an error. A null value leaves the field at its zero value.
Result<RequestFields> decodeRequest(std::string_view body, std::initializer_list<FieldSpec> fields);

}  // namespace orva::json
