#include "platform/trust_store.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <curl/curl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace orva::platform {

// OpenSSL knows no Windows store of its own: the certificates of the current user's ROOT
// store (which includes the machine's) are copied into the OpenSSL store once.
bool addSystemTrustedRoots(X509_STORE* store) {
  HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
  if (system == nullptr) return false;
  int added = 0;
  for (PCCERT_CONTEXT certificate = CertEnumCertificatesInStore(system, nullptr); certificate != nullptr;
       certificate = CertEnumCertificatesInStore(system, certificate)) {
    const unsigned char* bytes = certificate->pbCertEncoded;
    X509* parsed = d2i_X509(nullptr, &bytes, static_cast<long>(certificate->cbCertEncoded));
    if (parsed == nullptr) continue;
    // A certificate already in the store is refused and counts as present.
    if (X509_STORE_add_cert(store, parsed) == 1) ++added;
    X509_free(parsed);
  }
  CertCloseStore(system, 0);
  return added > 0;
}

// libcurl reads the same store itself when asked to.
long curlSystemTrustOptions() { return CURLSSLOPT_NATIVE_CA; }

}  // namespace orva::platform
