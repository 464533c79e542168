/*
 * Makes a throwaway CA and a server certificate signed by it, and writes both with the server's
 * key as PEM files. make takes each certificate through the same order: newCert fills in the
 * basics, then come the issuer name, the extensions and last the signature, which covers all of
 * them. A failed check throws, so make returns paths only after all three files were written.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace VarneloRecovery::Testing {

namespace {

    struct KeyFree {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    struct CertFree {
        void operator()(X509* c) const { X509_free(c); }
    };
    using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
    using Cert = std::unique_ptr<X509, CertFree>;

    void check(bool ok, const char* what)
    {
        if (!ok)
            throw std::runtime_error(std::string("test certificate: ") + what);
    }

    Key newKey()
    {
        Key key(EVP_EC_gen("P-256"));
        check(key != nullptr, "key");
        return key;
    }

    // Issuer and subject are the same certificate for the self-signed CA. The context has no
    // configuration database, so the value must be complete in itself.
    void addExtension(X509* cert, X509* issuer, int nid, const char* value)
    {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        check(ext != nullptr, "extension");
        // X509_add_ext stores a copy, so the extension made here is still ours to free; -1 appends
        // it.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }

    // Leaves the issuer empty and the certificate unsigned, both for the caller to do. The
    // certificate holds its own reference to the key.
    Cert newCert(EVP_PKEY* key, const char* commonName, long serial, long fromSeconds, long forSeconds)
    {
        Cert cert(X509_new());
        // Versions count from zero: 2 means X.509 v3, which extensions require.
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromSeconds);
        // Both dates are offsets from now. With make's defaults the end is -3600 + 172800 = 169200
        // seconds, 47 hours ahead; a start of -48 hours lasting 24 gives a certificate that
        // expired a day ago.
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), fromSeconds + forSeconds);
        X509_set_pubkey(cert.get(), key);
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(
            name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
        return cert;
    }

    void writeFile(const std::string& path, const std::function<int(FILE*)>& write)
    {
        FILE* file = std::fopen(path.c_str(), "w");
        check(file != nullptr, "open");
        const int ok = write(file);
        // Closed before the result is checked, so a throw does not leak the file.
        std::fclose(file);
        check(ok == 1, "write");
    }

} // namespace

TestCertificates TestCertificates::make(const std::string& folder, std::chrono::seconds validFrom,
    std::chrono::seconds validFor, const std::string& subjectAltName)
{
    const Key caKey = newKey();
    // The CA's dates ignore make's arguments: it ends 6 days and 23 hours from now, and a longer
    // server certificate would outlive it.
    const Cert ca = newCert(caKey.get(), "Varnelo Test CA", 1, -3600, 7 * 24 * 3600);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "sign CA");

    const Key serverKey = newKey();
    const Cert server = newCert(
        serverKey.get(), "localhost", 2, static_cast<long>(validFrom.count()), static_cast<long>(validFor.count()));
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_subject_alt_name, subjectAltName.c_str());
    // Copies the CA's subject key identifier, so the CA must already have that extension; without
    // it "always" makes this an error.
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    // Signed with the CA's key, not the server's. X509_sign returns the signature's size, hence >
    // 0, where the PEM writers return 1.
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "sign server");

    TestCertificates files { folder + "/ca.pem", folder + "/server.pem", folder + "/server.key" };
    writeFile(files.caFile, [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
    writeFile(files.certFile, [&](FILE* f) { return PEM_write_X509(f, server.get()); });
    // Without a cipher the key is written unencrypted, so no passphrase is needed to load it.
    writeFile(files.keyFile,
        [&](FILE* f) { return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return files;
}

} // namespace VarneloRecovery::Testing
