/*
 * Builds a P-256 key and a certificate signed with that same key through OpenSSL, then carries
 * both into Qt's types as PEM text held in memory. The OpenSSL objects live only inside make();
 * the returned struct holds Qt objects alone.
 */
#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

namespace wenk::test {

// A self-signed certificate with its key, made when a test asks, so no
// secret is kept in the sources. `name` is its common name, `alternative`
// its subject alternative name ("IP:127.0.0.1", "DNS:localhost").
struct TestIdentity {
    QSslCertificate certificate;
    QSslKey key;

    static TestIdentity make(const std::string &name, const std::string &alternative)
    {
        const auto bytes = [](BIO *bio) {
            // The pointer refers to the BIO's own buffer, so the bytes are copied before the BIO
            // is freed.
            char *data = nullptr;
            const long size = BIO_get_mem_data(bio, &data);
            return QByteArray(data, int(size));
        };
        TestIdentity id;
        EVP_PKEY *key = EVP_EC_gen("P-256");
        X509 *cert = X509_new();
        // The field counts from zero: 2 means X.509 version 3, which extensions need.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from an hour ago until a day from now, so small clock differences do not matter.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME *subject = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(name.c_str()),
                                   -1, -1, 0);
        // Issuer equal to subject is what makes the certificate self-issued.
        X509_set_issuer_name(cert, subject);
        X509V3_CTX context;
        X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
        for (const auto &[nid, value] : {std::pair{NID_subject_alt_name, alternative.c_str()},
                                         std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            // Adds a copy at the end (-1), so the extension is still ours to free.
            X509_add_ext(cert, extension, -1);
            X509_EXTENSION_free(extension);
        }
        // The signature covers the fields set above, so signing comes last.
        X509_sign(cert, key, EVP_sha256());
        BIO *certBio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(certBio, cert);
        BIO *keyBio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
        id.certificate = QSslCertificate(bytes(certBio), QSsl::Pem);
        id.key = QSslKey(bytes(keyBio), QSsl::Ec, QSsl::Pem);
        BIO_free(certBio);
        BIO_free(keyBio);
        X509_free(cert);
        EVP_PKEY_free(key);
        return id;
    }
};

} // namespace wenk::test
