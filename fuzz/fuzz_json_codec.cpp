// The JSON conventions of the local endpoints: the request decoder takes any body without
// crashing, and a reply written by the encoder reads back as the value it was written from.

#include <boost/json.hpp>

#include <cstdint>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json_codec.hpp"

namespace {

namespace bj = boost::json;

void require(bool condition) {
  if (!condition) std::abort();
}

// The fields of the write endpoint, the richest request the bridge decodes.
orva::Result<orva::json::RequestFields> decodeWriteRequest(std::string_view body) {
  using orva::json::FieldKind;
  return orva::json::decodeRequest(body, {{"path", FieldKind::text},
                                          {"data", FieldKind::text},
                                          {"offset", FieldKind::integer},
                                          {"append", FieldKind::boolean}});
}

// The encoder's output must be JSON that a page can also embed in a script: no raw "<", ">",
// "&", U+2028 or U+2029, and a final line break.
void checkEncoding(const std::string& encoded) {
  require(!encoded.empty() && encoded.back() == '\n');
  require(encoded.find_first_of("<>&") == std::string::npos);
  require(encoded.find("\xE2\x80\xA8") == std::string::npos);
  require(encoded.find("\xE2\x80\xA9") == std::string::npos);
}

// A field decoded from an object holds that object's value under the exact key, or else
// under the last key that matches ignoring case.
void checkField(const bj::object& object, const orva::json::RequestFields& fields, std::string_view name) {
  const bj::value* value = object.if_contains(name);
  if (value == nullptr) {
    for (const auto& [key, item] : object) {
      if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          }))
        value = &item;
    }
  }
  if (value == nullptr || value->is_null()) return;
  if (value->is_string()) require(fields.text(name) == std::string_view(value->get_string()));
  if (value->is_int64()) require(fields.integer(name) == value->get_int64());
  if (value->is_bool()) require(fields.boolean(name) == value->get_bool());
}

// Whether `reread` is `original` read back from its encoding. Boost.JSON's number parser is
// not correctly rounded, so a double is checked by reading its encoding with strtod instead.
bool sameValue(const bj::value& original, const bj::value& reread) {
  if (original.is_double()) {
    if (!std::isfinite(original.get_double())) return reread.is_null();
    const std::string text = bj::serialize(original);
    return reread.is_double() && std::strtod(text.c_str(), nullptr) == original.get_double();
  }
  if (original.kind() != reread.kind()) return false;
  if (original.is_array()) {
    const auto &a = original.get_array(), &b = reread.get_array();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameValue(a[i], b[i])) return false;
    }
    return true;
  }
  if (original.is_object()) {
    const auto &a = original.get_object(), &b = reread.get_object();
    if (a.size() != b.size()) return false;
    for (const auto& [key, item] : a) {
      const bj::value* other = b.if_contains(key);
      if (other == nullptr || !sameValue(item, *other)) return false;
    }
    return true;
  }
  return original == reread;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  // Any body: a value or an error, never a crash.
  const auto decoded = decodeWriteRequest(body);
  if (!decoded) require(!decoded.error().empty());

  // Strictly valid JSON: encoding and reading back gives the same value.
  bj::error_code ec;
  const bj::value value = bj::parse(body, ec);
  if (ec) return 0;
  const std::string encoded = orva::json::encode(value);
  checkEncoding(encoded);
  const bj::value reread = bj::parse(encoded, ec);
  require(!ec);
  require(sameValue(value, reread));

  if (value.is_object()) {
    const std::string sorted = orva::json::encode(orva::json::sortedObject(value.get_object()));
    checkEncoding(sorted);
    require(sameValue(value, bj::parse(sorted)));

    const auto fields = decodeWriteRequest(encoded);
    if (fields) {
      for (std::string_view name : {"path", "data", "offset", "append"}) checkField(value.get_object(), *fields, name);
    }
  }
  return 0;
}
