#include "support/TestEnvironment.h"

#include <cstdlib>
#include <string>

#include "platform/dispatch/Queue.h"

namespace testsupport {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillmoret-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void MainQueueTest::SetUp() {
    queue_ = std::make_shared<dispatch::ManualQueue>();
    dispatch::setMainQueue(queue_);
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillmoret-data-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dataHome_ = tmpl;
    ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
}

void MainQueueTest::TearDown() {
    std::error_code ec;
    std::filesystem::remove_all(dataHome_, ec);
}

}  // namespace testsupport
