#pragma once

// A registrar for the desktop tests: a loopback TLS server that answers the registrar's text
// schedule requests the way the registrar does (text/plain in ISO Latin-1), and the university
// environment whose transports go to it. Replies can be held back to keep a lookup running.
// Programs that link OpenSSL only.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "tests/services/university/UniversityTestRouting.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/Gate.h"
#include "tests/support/LoopbackTlsServer.h"

namespace velto::testing {

inline const std::string kRegistrarHeading =
    "                 Zantic University Office of the Registrar\n"
    "                        Schedule of Classes\n\n";

// The value of one query item of a request target, with the few escapes a lookup holds undone.
inline std::string registrarQueryItem(const std::string& target, const std::string& name) {
    const std::size_t start = target.find(name + "=");
    if (start == std::string::npos) return {};
    const std::size_t from = start + name.size() + 1;
    const std::string encoded = target.substr(from, target.find('&', from) - from);
    std::string value;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded.compare(i, 3, "%20") == 0) {
            value += ' ';
            i += 2;
        } else if (encoded.compare(i, 3, "%26") == 0) {
            value += '&';
            i += 2;
        } else {
            value += encoded[i];
        }
    }
    return value;
}

// A listing of two sections of the course the request names; "Café" and "Müller" are written
// in ISO Latin-1, as the registrar writes them.
inline std::string registrarListing(const std::string& target) {
    const std::string course =
        registrarQueryItem(target, "Dept") + " " + registrarQueryItem(target, "CourseNum");
    return kRegistrarHeading + "  " + course + "  Introduction to the Subject\n\n" +
           "Code   Type Sec  Instructor      Time            Place            Max  Enr\n"
           "10040  Lec  A    M\xFCller, D.      MWF 10:00-10:50  Caf\xE9 Hall 100    180  164\n"
           "10041  Dis  A1   Ng, P.          Tu  14:00-14:50  SSL 248           30   28\n\n"
           "  *** Total Classes Displayed: 2\n";
}

class RegistrarServer {
  public:
    RegistrarServer() { environment_->secrets = std::make_shared<FakeSecretStore>(); }
    ~RegistrarServer() { release(); }

    // Every later request is answered with this reply instead of a listing of its lookup.
    void replyWith(int status, std::string contentType, std::string body) {
        std::lock_guard lock(mutex_);
        fixed_ = FixedReply{status, std::move(contentType), std::move(body)};
    }
    // Replies wait until release().
    void hold() { gate_.close(); }
    void release() { gate_.open(); }
    // Requests received so far, and replies sent so far.
    int received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    int answered() const {
        std::lock_guard lock(mutex_);
        return answered_;
    }

    // The university environment whose every transport reaches this server.
    std::shared_ptr<UniversityEnvironment> environment() const { return environment_; }

  private:
    ScriptedReply answer(const RecordedRequest& request) {
        {
            std::lock_guard lock(mutex_);
            ++received_;
        }
        gate_.pass();
        std::lock_guard lock(mutex_);
        ++answered_;
        if (fixed_)
            return ScriptedReply::respond(fixed_->status, {{"Content-Type", fixed_->contentType}},
                                          fixed_->body);
        return ScriptedReply::respond(200, {{"Content-Type", "text/plain; charset=ISO-8859-1"}},
                                      registrarListing(request.target));
    }

    mutable std::mutex mutex_;
    Gate gate_;
    int received_ = 0;
    int answered_ = 0;
    struct FixedReply {
        int status;
        std::string contentType;
        std::string body;
    };
    std::optional<FixedReply> fixed_;
    LoopbackTlsServer server_{testServerCredential(),
                              [this](const RecordedRequest& request) { return answer(request); }};
    std::shared_ptr<UniversityEnvironment> environment_ = [this] {
        auto environment = std::make_shared<UniversityEnvironment>();
        environment->http.testRoute = routeTo(server_, testAuthority().certificatePEM());
        environment->openURL = [](const std::string&, std::function<void()>) { return true; };
        return environment;
    }();
};

}  // namespace velto::testing
