#pragma once

// A test server in Python (tests/net/http_test_server.py by default) run as
// a child process on 127.0.0.1: started by the test, ready once it printed
// its port, killed and reaped when the object goes. Every wait is bounded.

#include "tests/foundation/ChildProcess.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace nettest {

class PythonServer {
public:
    // Quiet: the server's own log (on its standard error) goes nowhere.
    explicit PythonServer(std::vector<std::string> args = {}, bool quiet = false)
    {
        if (args.empty())
            args.push_back(TOLVANE_SOURCE_DIR "/tests/net/http_test_server.py");
        // Debian's python3, which has h11.
        args.insert(args.begin(), "/usr/bin/python3");
        m_child = std::make_unique<testproc::ChildProcess>(std::move(args), quiet);
        m_child->waitForOutput(
            [](const std::string& output) {
                size_t at = output.find("port ");
                return at != std::string::npos && output.find('\n', at) != std::string::npos;
            },
            std::chrono::seconds(20));
        std::string output = m_child->output();
        size_t at = output.find("port ");
        if (at != std::string::npos && output.find('\n', at) != std::string::npos)
            m_port = std::atoi(output.c_str() + at + 5);
    }

    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;

    // 0 when the server did not come up.
    int port() const { return m_port; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    std::unique_ptr<testproc::ChildProcess> m_child;
    int m_port = 0;
};

} // namespace nettest
