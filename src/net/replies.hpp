#pragma once
// The canned replies of the local server.

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

#include "net/http_types.hpp"

namespace orva::net {

// 200 with Content-Type "application/json" and the encoded object.
Response jsonReply(const boost::json::value& body);

// 200 with Content-Type "application/json" and a body already encoded.
Response jsonReply(std::string encoded);

// The error object {"error": message} with `status`, and no Content-Type of its own.
Response errorReply(http::status status, std::string_view message);

// A status with an empty body (405 for a wrong method).
Response emptyReply(http::status status);

// 301 to `location`.
Response redirectReply(std::string_view location);

// The Permissions-Policy of every reply: the browser features the console uses, for its own
// origin, and the powerful ones it does not use refused.
inline constexpr std::string_view kPermissionsPolicy =
    "clipboard-read=(self), clipboard-write=(self), fullscreen=(self), autoplay=(self), "
    "camera=(), microphone=(), geolocation=(), display-capture=(), speaker-selection=(), usb=(), serial=(), "
    "hid=(), midi=(), payment=(), publickey-credentials-get=(), publickey-credentials-create=(), "
    "otp-credentials=(), identity-credentials-get=(), screen-wake-lock=(), idle-detection=(), local-fonts=(), "
    "window-management=(), accelerometer=(), gyroscope=(), magnetometer=(), xr-spatial-tracking=(), "
    "picture-in-picture=(), encrypted-media=(), storage-access=(), browsing-topics=()";

// Puts the headers every reply of the local server carries, whatever it holds: no Referer to
// anyone, no type sniffing, a browsing context group of its own, and the Permissions-Policy.
void addProtectiveHeaders(Response& response);

}  // namespace orva::net
