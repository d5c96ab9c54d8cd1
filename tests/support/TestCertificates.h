// A throwaway certificate authority for HTTPS tests, made with the openssl command: "ca.pem" (the CA's
// certificate, what a client trusts), and "server.pem" / "server.key", a certificate it signs for
// 127.0.0.1 (as an IP address in subjectAltName) with its key, all in one directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace testsupport {

// False (with a test failure naming openssl's complaint) when a step fails.
inline bool makeTestCertificates(const TempDir& dir) {
    auto ssl = [](std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/openssl");
        ProcessResult r = runProcess(args);
        if (r.exitCode != 0) ADD_FAILURE() << r.output;
        return r.exitCode == 0;
    };
    writeFile(dir.file("server.ext"),
              "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> ca = {"req", "-x509"};
    ca.insert(ca.end(), ec.begin(), ec.end());
    ca.insert(ca.end(), {"-keyout", dir.file("ca.key"), "-out", dir.file("ca.pem"), "-days", "2", "-subj",
                         "/CN=Kestrun Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                         "keyUsage=critical,keyCertSign"});
    std::vector<std::string> request = {"req"};
    request.insert(request.end(), ec.begin(), ec.end());
    request.insert(request.end(), {"-keyout", dir.file("server.key"), "-out", dir.file("server.csr"), "-subj",
                                   "/CN=127.0.0.1"});
    return ssl(ca) && ssl(request) &&
           ssl({"x509", "-req", "-in", dir.file("server.csr"), "-CA", dir.file("ca.pem"), "-CAkey",
                dir.file("ca.key"), "-CAcreateserial", "-out", dir.file("server.pem"), "-days", "2", "-extfile",
                dir.file("server.ext")});
}

}  // namespace testsupport
