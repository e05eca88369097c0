// The built kv-fault-proxy as a child process in front of a service: it
// listens on a free loopback port, forwards to the service's port, and
// spoils requests as its arguments say (see tests/support/kv_fault_proxy.cpp).
//
//   FaultProxy proxy(dir, service.Port(), {"--rate", "100", "--faults", "cut-after"});
//   device.UseService(proxy.BaseUrl());
//   proxy.Counts()["cut-after"]       // how many were injected so far
#pragma once

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "service_process.h"

class FaultProxy {
public:
    FaultProxy(const std::string& dir, int servicePort, std::vector<std::string> args)
        : _counts(dir + "/proxy.counts"), _child(dir, WithTarget(std::move(args), servicePort, _counts), "", {}, "proxy",
                                                 std::string(KV_TEST_BIN_DIR) + "/kv-fault-proxy") {
        if (_child.WaitForOut("listening on 127.0.0.1:")) {
            const std::string out = _child.Out();
            _port = std::stoi(out.substr(out.find("127.0.0.1:") + 10));
        }
    }
    int Port() const { return _port; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(_port) + "/b"; }
    std::string Log() const { return _child.Err(); }
    // What was injected so far: "requests", "clean" and one count per kind.
    std::map<std::string, long> Counts() const {
        std::map<std::string, long> counts;
        std::ifstream in(_counts);
        std::string name;
        long value = 0;
        while (in >> name >> value) counts[name] = value;
        return counts;
    }

private:
    static std::vector<std::string> WithTarget(std::vector<std::string> args, int port, const std::string& counts) {
        args.insert(args.end(), {"--to", "127.0.0.1:" + std::to_string(port), "--counts", counts});
        return args;
    }
    std::string _counts;
    ServiceChild _child;
    int _port = 0;
};
