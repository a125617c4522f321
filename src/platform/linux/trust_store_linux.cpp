#include "platform/trust_store.hpp"

#include <openssl/x509_vfy.h>

namespace orva::platform {

// Debian's OpenSSL and libcurl already read the system's bundle (/etc/ssl/certs).
bool addSystemTrustedRoots(X509_STORE* store) { return X509_STORE_set_default_paths(store) == 1; }

long curlSystemTrustOptions() { return 0; }

}  // namespace orva::platform
