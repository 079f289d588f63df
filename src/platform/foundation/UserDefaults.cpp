/*
 * Keeps a JSON object of settings in memory and mirrors it to one file from a background thread.
 * The setters end in setValue, which edits values_ and has scheduleWriteLocked raise changed_ and
 * wake the writer; writeLoop encodes the contents under mutex_, writes the file with the lock
 * released, then advances written_ and wakes the waiters. The getters look a key up under the same
 * mutex and convert the stored type as they read. Methods whose names end in Locked need mutex_
 * held by the caller. With an empty path, or once load has cleared saving_, changes stay in memory
 * and no writer starts.
 */
#include "platform/foundation/UserDefaults.h"

#include <locale.h>
#include <stdlib.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/foundation/OwnFiles.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

namespace {

using json = nlohmann::json;

struct StandardSlot {
    std::mutex mutex;
    // Null means that standard() falls through to the file-backed store.
    std::shared_ptr<UserDefaults> replacement;
};

// Kept apart from builtStandard() because asking that function would itself create the store and
// load its file.
std::atomic<bool>& standardBuilt() {
    static std::atomic<bool> built{false};
    return built;
}

// Never destroyed: worker threads may still reach the defaults while the process exits.
StandardSlot& standardSlot() {
    static auto* slot = new StandardSlot();
    return *slot;
}

std::size_t skipSpaces(const std::string& text, std::size_t i) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so those cases are
// settled before the cast. The cast drops the fraction: -3.9 gives -3, while 1e19 gives the
// largest integer.
std::int64_t clampToInt64(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    // Strictly less, because -2^63 itself fits.
    if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Reads as far as the digits go: "  -12abc" gives -12 and "abc" gives 0. A number too large for
// the type stops at the nearest limit.
std::int64_t leadingInteger(const std::string& text) {
    std::size_t i = skipSpaces(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t result = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        // Negative numbers are built downwards, since the smallest integer has no positive
        // counterpart. The test comes before the multiplication, as signed overflow is undefined:
        // with -922337203685477580 so far, a digit 8 gives exactly the minimum and a 9 is clamped.
        if (negative) {
            if (result < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
                return std::numeric_limits<std::int64_t>::min();
            }
            result = result * 10 - digit;
        } else {
            if (result > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
                return std::numeric_limits<std::int64_t>::max();
            }
            result = result * 10 + digit;
        }
    }
    return result;
}

double leadingDouble(const std::string& text) {
    // A fixed "C" locale: the presenter sets the process locale from the environment, which
    // would otherwise change the decimal separator.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (!cLocale) return 0.0;
    return ::strtod_l(text.c_str(), nullptr, cLocale);
}

// Looks at one character only, so " +007" and "Yes" are true, "-0" and "no" are false, and "0.5"
// is false because the point follows the skipped zero.
bool textIsTrue(const std::string& text) {
    std::size_t i = skipSpaces(text, 0);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Without a precision argument, to_chars gives the shortest text that reads back as the same
// double, whatever the locale: 0.1 gives "0.1" and 3.0 gives "3".
std::string shortestText(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

// load() takes no lock: no other thread can know the object yet, and the writer does not start
// before the first change.
UserDefaults::UserDefaults(Private, std::filesystem::path file) : file_(std::move(file)) {
    if (!file_.empty()) load();
}

UserDefaults::~UserDefaults() {
    {
        // Set under the mutex so that the writer cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // The writer uses this object's members, so it must have finished its last write before they
    // are destroyed.
    if (writer_.joinable()) writer_.join();
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    auto& slot = standardSlot();
    {
        // The lock ends before builtStandard() so that the first load from disk does not run under
        // it. An installed replacement returns here, without the real file being touched.
        std::lock_guard lock(slot.mutex);
        if (slot.replacement) return slot.replacement;
    }
    return builtStandard();
}

std::shared_ptr<UserDefaults>& UserDefaults::builtStandard() {
    // Never destroyed: code running at exit may still read it. What its writer has not written yet
    // is written when the process exits.
    static auto* built = [] {
        auto* store = new std::shared_ptr<UserDefaults>(withFile(dataDirectory() / kStandardFileName));
        // Set before the exit handler is registered, so the handler finds the flag true and waits.
        standardBuilt().store(true);
        std::atexit(waitForStandardWrites);
        return store;
    }();
    return *built;
}

void UserDefaults::waitForStandardWrites() {
    if (standardBuilt().load()) builtStandard()->waitForWrites();
}

void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults) {
    auto& slot = standardSlot();
    std::lock_guard lock(slot.mutex);
    slot.replacement = std::move(defaults);
}

std::shared_ptr<UserDefaults> UserDefaults::inMemory() {
    // make_shared needs a public constructor; it takes a Private, a type that code outside the
    // class cannot name.
    return std::make_shared<UserDefaults>(Private{}, std::filesystem::path());
}

std::shared_ptr<UserDefaults> UserDefaults::withFile(const std::filesystem::path& file) {
    return std::make_shared<UserDefaults>(Private{}, file);
}

void UserDefaults::load() {
    removeInterruptedWrites(file_);
    auto found = readOwnFile(file_, kMaxFileBytes, "the user defaults");
    switch (found.outcome) {
        // Both leave values_ as its initial empty object and saving_ true, so the next change
        // writes a new file.
        case OwnFileRead::Outcome::missing:
        case OwnFileRead::Outcome::setAside:
            return;
        case OwnFileRead::Outcome::stuck:
            saving_ = false;
            return;
        case OwnFileRead::Outcome::read:
            break;
    }
    // Only an object will do, because values_ is indexed by text keys and the JSON library throws
    // when another type is indexed that way.
    if (auto decoded = PropertyList::decode(found.bytes); decoded && decoded->is_object()) {
        values_ = std::move(*decoded);
        return;
    }

    const auto aside = asideName(file_);
    // With an error code the rename reports failure instead of throwing, which decides below
    // whether the store may go on saving.
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    if (!ec) {
        std::fprintf(
            stderr,
            "quillmoret: the user defaults in %s could not be read; moved them to %s and started empty\n",
            file_.c_str(), aside.c_str());
    } else {
        saving_ = false;
        std::fprintf(
            stderr,
            "quillmoret: the user defaults in %s could not be read or moved aside (%s); started empty and "
            "will not save changes, to keep that file\n",
            file_.c_str(), ec.message().c_str());
    }
}

bool UserDefaults::scheduleWriteLocked() {
    // Refuses before counting the change: a raised changed_ with no writer to catch up would leave
    // waitForWrites() blocked for good.
    if (file_.empty() || !saving_) return false;
    ++changed_;
    // The new thread first takes mutex_, so it sees nothing until the caller has released it.
    if (!writer_.joinable()) writer_ = std::thread([this] { writeLoop(); });
    wake_.notify_one();
    return true;
}

void UserDefaults::writeLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || written_ != changed_; });
        if (written_ == changed_) return;  // stopping, and everything is written
        // Changes made while this write runs ask for another, which writes them all.
        const auto version = changed_;
        // Encoded under the lock to get one consistent state; the slow file write below runs
        // without it, so readers and setters do not wait for the disk.
        const auto bytes = PropertyList::encode(values_);
        lock.unlock();
        const bool ok = writeFileAtomically(file_, bytes, 0600);
        lock.lock();
        if (!ok && !lastWriteFailed_) {
            // Once per run of failures, so a full disk does not flood the console.
            std::fprintf(stderr, "quillmoret: could not save the user defaults to %s\n", file_.c_str());
        }
        // A success clears this, so a later failure is reported again.
        lastWriteFailed_ = !ok;
        // Advances after a failure too; otherwise the loop would retry without pause and the
        // destructor might never return. The unsaved values go out with the next write, which
        // holds the whole contents. If changed_ went from 5 to 7 during the write, this stores 5
        // and one more write covers both changes.
        written_ = version;
        wrote_.notify_all();
    }
}

void UserDefaults::waitForWrites() {
    std::unique_lock lock(mutex_);
    waitForWritesLocked(lock);
}

void UserDefaults::waitForWritesLocked(std::unique_lock<std::mutex>& lock) {
    const auto version = changed_;
    // Uses >= because one write can cover several changes: a caller that arrived at 7 is released
    // by a write that finishes with 9. The wait gives up the mutex meanwhile, which the writer
    // needs.
    wrote_.wait(lock, [&] { return written_ >= version; });
}

// The common end of all setters. A null removes the key, and removing an absent key asks for no
// write; storing an equal value still does.
void UserDefaults::setValue(const std::string& key, json value) {
    std::lock_guard lock(mutex_);
    if (value.is_null()) {
        if (values_.erase(key) == 0) return;
    } else {
        values_[key] = std::move(value);
    }
    scheduleWriteLocked();
}

void UserDefaults::set(const std::string& key, const std::string& value) {
    setValue(key, value);
}

void UserDefaults::set(const std::string& key, const char* value) {
    setValue(key, value ? json(value) : json(nullptr));
}

void UserDefaults::set(const std::string& key, const std::optional<std::string>& value) {
    setValue(key, value ? json(*value) : json(nullptr));
}

void UserDefaults::set(const std::string& key, bool value) {
    setValue(key, value);
}

void UserDefaults::set(const std::string& key, int value) {
    setValue(key, static_cast<std::int64_t>(value));
}

void UserDefaults::set(const std::string& key, std::int64_t value) {
    setValue(key, value);
}

void UserDefaults::set(const std::string& key, double value) {
    setValue(key, value);
}

void UserDefaults::set(const std::string& key, const Data& value) {
    // The binary type is what data() looks for; a plain array of numbers would be seen by array()
    // instead.
    setValue(key, json::binary(value));
}

void UserDefaults::set(const std::string& key, const json& value) {
    setValue(key, value);
}

void UserDefaults::removeObject(const std::string& key) {
    setValue(key, nullptr);
}

// The pointer leads into values_ and holds only while the mutex does, so the getters copy what
// they need before returning.
const json* UserDefaults::findLocked(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &*it;
}

std::optional<json> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const json* value = findLocked(key);
    return value ? std::optional<json>(*value) : std::nullopt;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const json* value = findLocked(key);
    if (!value) return std::nullopt;
    switch (value->type()) {
        case json::value_t::string:
            return value->get<std::string>();
        case json::value_t::boolean:
            return value->get<bool>() ? "1" : "0";
        case json::value_t::number_integer:
            return std::to_string(value->get<std::int64_t>());
        // The JSON library keeps signed and unsigned integers as separate types, and its parsers
        // give non-negative numbers the unsigned one. A number set here as signed may therefore be
        // unsigned after a reload, so the getters handle both.
        case json::value_t::number_unsigned:
            return std::to_string(value->get<std::uint64_t>());
        case json::value_t::number_float:
            return shortestText(value->get<double>());
        default:
            return std::nullopt;
    }
}

bool UserDefaults::boolValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const json* value = findLocked(key);
    if (!value) return false;
    switch (value->type()) {
        case json::value_t::boolean:
            return value->get<bool>();
        case json::value_t::number_integer:
            return value->get<std::int64_t>() != 0;
        case json::value_t::number_unsigned:
            return value->get<std::uint64_t>() != 0;
        case json::value_t::number_float:
            // A stored 0.5 is true here, unlike the text "0.5".
            return value->get<double>() != 0.0;
        case json::value_t::string:
            return textIsTrue(value->get_ref<const std::string&>());
        default:
            return false;
    }
}

std::int64_t UserDefaults::integer(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const json* value = findLocked(key);
    if (!value) return 0;
    switch (value->type()) {
        case json::value_t::boolean:
            return value->get<bool>() ? 1 : 0;
        case json::value_t::number_integer:
            return value->get<std::int64_t>();
        case json::value_t::number_unsigned: {
            const auto n = value->get<std::uint64_t>();
            constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            // Values above the signed maximum would turn negative in a plain cast.
            return n > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(n);
        }
        case json::value_t::number_float:
            return clampToInt64(value->get<double>());
        case json::value_t::string:
            return leadingInteger(value->get_ref<const std::string&>());
        default:
            return 0;
    }
}

double UserDefaults::doubleValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const json* value = findLocked(key);
    if (!value) return 0.0;
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    // Covers all three number types; integers beyond 2^53 may be rounded.
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) return leadingDouble(value->get_ref<const std::string&>());
    return 0.0;
}

std::optional<Data> UserDefaults::data(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const json* value = findLocked(key);
    // No conversion from text or arrays: anything but binary counts as absent.
    if (!value || !value->is_binary()) return std::nullopt;
    const auto& bytes = value->get_binary();
    return Data(bytes.begin(), bytes.end());
}

std::optional<json> UserDefaults::dictionary(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const json* value = findLocked(key);
    // Gives a copy, so changes to it reach the store only through set().
    return value && value->is_object() ? std::optional<json>(*value) : std::nullopt;
}

std::optional<json> UserDefaults::array(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const json* value = findLocked(key);
    return value && value->is_array() ? std::optional<json>(*value) : std::nullopt;
}

json UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return values_;
}

bool UserDefaults::synchronize() {
    std::unique_lock lock(mutex_);
    // Tested first because scheduleWriteLocked() also returns false without a file, which counts
    // as success here.
    if (file_.empty()) return true;
    if (!scheduleWriteLocked()) return false;
    // The lock is held from the request up to this wait, so the count waited for includes the
    // write just asked for.
    waitForWritesLocked(lock);
    // Tells how the latest finished write went, which may already include changes made by other
    // threads.
    return !lastWriteFailed_;
}

}  // namespace foundation
