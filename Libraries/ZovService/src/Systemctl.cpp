/*
 * Runs systemctl for the user's manager as a child process and answers its exit code, or -1 when
 * it does not start, overruns its time or yields no code.
 */
#include <Zov/Service/ServiceMain.h>

#include <Zov/Platform/Process.h>

#include <csignal>
#include <system_error>

namespace Zov::Service {
namespace {

class Systemctl : public ISystemManager {
public:
    int Run(const std::vector<std::string>& args) override {
        std::vector<std::string> all{"--user"};
        all.insert(all.end(), args.begin(), args.end());
        std::error_code error;
        auto child = Zov::Platform::ChildProcess::Start("systemctl", all, {}, error);
        if (!child) return -1;
        if (!child->Wait(std::chrono::seconds(60))) {
            // The kill comes first, so this second, bounded wait only has to see the child end.
            child->Kill(SIGKILL);
            child->Wait(std::chrono::seconds(5));
            return -1;
        }
        return child->ExitCode().value_or(-1);
    }
};

}  // namespace

std::unique_ptr<ISystemManager> MakeSystemctl() { return std::make_unique<Systemctl>(); }

}  // namespace Zov::Service
