#pragma once

#include <memory>

#include "platform/foundation/URLSession.h"
#include "platform/userpool/Transport.h"

namespace userpool {

// The transport of the application: an ephemeral URL session whose completions go to a worker
// queue, so no pool request ever needs the main queue to finish.
class URLSessionTransport : public Transport {
  public:
    URLSessionTransport();
    void send(Request request, Completion completion) override;

  private:
    std::shared_ptr<foundation::URLSession> session_;
};

}  // namespace userpool
