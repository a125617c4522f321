#pragma once
// The certificate authorities the operating system trusts, for TLS connections to the gateway
// (the proxy's OpenSSL context and libcurl's requests).

extern "C" {
struct x509_store_st;
}

namespace orva::platform {

// Adds the system's trusted root certificates to an OpenSSL store: OpenSSL's default
// locations on Linux, the ROOT system store on Windows. False when none could be added.
bool addSystemTrustedRoots(x509_store_st* store);

// The CURLOPT_SSL_OPTIONS bits that make libcurl verify against those same authorities.
long curlSystemTrustOptions();

}  // namespace orva::platform
