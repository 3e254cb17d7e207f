#include "net/pac_script_runner.h"

#include "net/host_address.h"

#include "duktape.h"
#include "platform/ascii_case.h"

extern "C" void kestrova_duk_interrupt_soon(duk_context* ctx);

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <strings.h>

namespace kestrova {

namespace {

using Clock = std::chrono::steady_clock;

// One evaluation: the seams, the deadline and the memory account. Reached by the Duktape
// hooks through the heap's user data and by the native functions through t_current.
struct Evaluation {
    const PacNatives* natives = nullptr;
    duk_context* ctx = nullptr; // set once the heap exists
    Clock::time_point deadline;
    std::size_t used = 0;
    std::size_t limit = 0;
    bool timedOut = false;
    bool checkFired = false; // the interpreter's time-out check has stopped the script
};

// Every allocation looks at the clock too. Past the deadline, until the interpreter's own
// time-out check has fired, allocations fail and the check is asked for before the next
// instruction: a single built-in call that runs long (joining a huge array, concatenating
// large strings) then ends at its next allocation instead of running to its end, and the
// script cannot go on after catching the failure. Once the check has fired, every
// instruction throws on its own, so allocations succeed again and the errors of the
// unwinding stay cheap to make.
bool RefuseAfterDeadline(Evaluation& evaluation) {
    if (!evaluation.timedOut && Clock::now() >= evaluation.deadline)
        evaluation.timedOut = true;
    if (!evaluation.timedOut || evaluation.checkFired || evaluation.ctx == nullptr)
        return false;
    kestrova_duk_interrupt_soon(evaluation.ctx);
    return true;
}

thread_local Evaluation* t_current = nullptr;

// Each block carries its size in front, so that the account stays exact on realloc/free.
constexpr std::size_t kHeader = 16;

void* Allocate(void* udata, duk_size_t size) {
    auto* evaluation = static_cast<Evaluation*>(udata);
    if (size == 0)
        return nullptr;
    if (size > evaluation->limit || evaluation->used + size > evaluation->limit ||
        RefuseAfterDeadline(*evaluation))
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    evaluation->used += size;
    return block + kHeader;
}

void Release(void* udata, void* pointer) {
    if (pointer == nullptr)
        return;
    auto* evaluation = static_cast<Evaluation*>(udata);
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    evaluation->used -= size;
    std::free(block);
}

void* Reallocate(void* udata, void* pointer, duk_size_t size) {
    auto* evaluation = static_cast<Evaluation*>(udata);
    if (pointer == nullptr)
        return Allocate(udata, size);
    if (size == 0) {
        Release(udata, pointer);
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    std::size_t old;
    std::memcpy(&old, block, sizeof old);
    if (size > old &&
        (size > evaluation->limit || evaluation->used - old + size > evaluation->limit ||
         RefuseAfterDeadline(*evaluation)))
        return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, &size, sizeof size);
    evaluation->used = evaluation->used - old + size;
    return grown + kHeader;
}

[[noreturn]] void Fatal(void*, const char* message) {
    // Only reached through a bug of ours: every call into the interpreter is protected.
    std::fprintf(stderr, "PAC interpreter: fatal error: %s\n", message ? message : "");
    std::abort();
}

double SystemNowMs() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

int SystemLocalOffset(double utcMs) {
    if (!std::isfinite(utcMs) || std::fabs(utcMs) > 8.64e15)
        return 0;
    const std::time_t seconds = static_cast<std::time_t>(std::floor(utcMs / 1000.0));
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        return 0;
    return static_cast<int>(local.tm_gmtoff);
}

// --- Native functions. All arguments are taken as strings. The argument coercion may
// throw a script error (a longjmp), so it runs before any C++ object exists in a frame.

void StringArguments(duk_context* ctx, duk_idx_t count) {
    duk_set_top(ctx, count);
    for (duk_idx_t i = 0; i < count; ++i)
        duk_to_string(ctx, i);
}

std::uint32_t ResolveText(const char* text) noexcept {
    try {
        if (t_current == nullptr || !t_current->natives->resolve)
            return 0;
        return t_current->natives->resolve(text);
    } catch (...) {
        return 0;
    }
}

void PushAddress(duk_context* ctx, std::uint32_t address) {
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    duk_push_string(ctx, text);
}

duk_ret_t MyIpAddress(duk_context* ctx) {
    PushAddress(ctx, t_current != nullptr ? t_current->natives->ownAddress : 0);
    return 1;
}

duk_ret_t IsPlainHostName(duk_context* ctx) {
    StringArguments(ctx, 1);
    duk_push_boolean(ctx, std::strchr(duk_get_string(ctx, 0), '.') == nullptr);
    return 1;
}

duk_ret_t DnsDomainIs(duk_context* ctx) {
    StringArguments(ctx, 2);
    duk_size_t hostLength, domainLength;
    const char* host = duk_get_lstring(ctx, 0, &hostLength);
    const char* domain = duk_get_lstring(ctx, 1, &domainLength);
    const std::string_view hostText(host, hostLength);
    duk_push_boolean(ctx, hostLength >= domainLength &&
                              EqualsIgnoringAsciiCase(hostText.substr(hostLength - domainLength),
                                                      std::string_view(domain, domainLength)));
    return 1;
}

duk_ret_t LocalHostOrDomainIs(duk_context* ctx) {
    StringArguments(ctx, 2);
    duk_size_t hostLength, domainLength;
    const char* host = duk_get_lstring(ctx, 0, &hostLength);
    const char* domain = duk_get_lstring(ctx, 1, &domainLength);
    const std::string_view hostText(host, hostLength);
    const std::string_view domainText(domain, domainLength);
    const bool same = EqualsIgnoringAsciiCase(hostText, domainText);
    const bool plainPrefix = hostText.find('.') == std::string_view::npos &&
                             domainLength >= hostLength &&
                             EqualsIgnoringAsciiCase(hostText, domainText.substr(0, hostLength));
    duk_push_boolean(ctx, same || plainPrefix);
    return 1;
}

duk_ret_t IsResolvable(duk_context* ctx) {
    StringArguments(ctx, 1);
    duk_push_boolean(ctx, ResolveText(duk_get_string(ctx, 0)) != 0);
    return 1;
}

duk_ret_t IsInNet(duk_context* ctx) {
    StringArguments(ctx, 3);
    const std::uint32_t host = ResolveText(duk_get_string(ctx, 0));
    const std::uint32_t pattern = ResolveText(duk_get_string(ctx, 1));
    const std::uint32_t mask = ResolveText(duk_get_string(ctx, 2));
    duk_push_boolean(ctx,
                     host != 0 && pattern != 0 && mask != 0 && (host & mask) == (pattern & mask));
    return 1;
}

duk_ret_t DnsResolve(duk_context* ctx) {
    StringArguments(ctx, 1);
    const std::uint32_t address = ResolveText(duk_get_string(ctx, 0));
    if (address == 0)
        duk_dup(ctx, 0); // a name that does not resolve comes back unchanged
    else
        PushAddress(ctx, address);
    return 1;
}

duk_ret_t DnsDomainLevels(duk_context* ctx) {
    StringArguments(ctx, 1);
    duk_size_t length;
    const char* host = duk_get_lstring(ctx, 0, &length);
    int dots = 0;
    for (duk_size_t i = 0; i < length; ++i)
        dots += host[i] == '.';
    duk_push_int(ctx, dots);
    return 1;
}

// Scripts written for browsers call alert() to trace; it shows and logs nothing here.
duk_ret_t Alert(duk_context*) {
    return 0;
}

struct Native {
    const char* name;
    duk_c_function function;
};

constexpr Native kNatives[] = {
    {"myIpAddress", MyIpAddress},
    {"isPlainHostName", IsPlainHostName},
    {"dnsDomainIs", DnsDomainIs},
    {"localHostOrDomainIs", LocalHostOrDomainIs},
    {"isResolvable", IsResolvable},
    {"isInNet", IsInNet},
    {"dnsResolve", DnsResolve},
    {"dnsDomainLevels", DnsDomainLevels},
    {"alert", Alert},
};

struct CallData {
    const std::string* script;
    const std::string* url;
    const std::string* host;
};

// Runs inside duk_safe_call: any error thrown here is caught and left on the stack.
duk_ret_t Evaluate(duk_context* ctx, void* udata) {
    auto* data = static_cast<CallData*>(udata);
    duk_push_global_object(ctx);
    for (const Native& native : kNatives) {
        duk_push_c_function(ctx, native.function, DUK_VARARGS);
        duk_put_prop_string(ctx, -2, native.name);
    }
    // Nothing of the interpreter's own beyond standard ECMAScript.
    duk_del_prop_string(ctx, -1, "Duktape");
    duk_pop(ctx);

    duk_push_lstring(ctx, data->script->data(), data->script->size());
    duk_push_string(ctx, "proxy.pac");
    duk_compile(ctx, 0);
    duk_call(ctx, 0);
    duk_pop(ctx);

    duk_get_global_string(ctx, "FindProxyForURL");
    if (!duk_is_function(ctx, -1))
        (void)duk_type_error(ctx, "no FindProxyForURL function");
    duk_push_lstring(ctx, data->url->data(), data->url->size());
    duk_push_lstring(ctx, data->host->data(), data->host->size());
    duk_call(ctx, 2);
    return 1;
}

std::string CopyString(duk_context* ctx, duk_idx_t index) {
    duk_size_t length = 0;
    const char* text = duk_safe_to_lstring(ctx, index, &length);
    return std::string(text != nullptr ? text : "", length);
}

} // namespace

PacOutcome RunFindProxyForURL(const std::string& script, const std::string& url,
                              const std::string& host, const PacNatives& natives,
                              const PacLimits& limits) {
    Evaluation evaluation;
    evaluation.natives = &natives;
    evaluation.deadline = Clock::now() + std::chrono::milliseconds(limits.timeMs);
    evaluation.limit = limits.memoryBytes;

    PacOutcome outcome;
    duk_context* ctx = duk_create_heap(Allocate, Reallocate, Release, &evaluation, Fatal);
    if (ctx == nullptr) {
        outcome.text = "the interpreter could not be started";
        return outcome;
    }
    evaluation.ctx = ctx;
    Evaluation* previous = t_current;
    t_current = &evaluation;
    CallData data{&script, &url, &host};
    const duk_int_t rc = duk_safe_call(ctx, Evaluate, &data, 0, 1);
    if (rc != DUK_EXEC_SUCCESS) {
        outcome.kind = PacOutcome::Kind::kError;
        outcome.text = evaluation.timedOut ? "time limit exceeded" : CopyString(ctx, -1);
    } else if (duk_is_string(ctx, -1)) {
        outcome.kind = PacOutcome::Kind::kString;
        outcome.text = CopyString(ctx, -1);
    } else {
        outcome.kind = PacOutcome::Kind::kNotString;
        switch (duk_get_type(ctx, -1)) {
        case DUK_TYPE_UNDEFINED:
            outcome.text = "undefined";
            break;
        case DUK_TYPE_NULL:
            outcome.text = "null";
            break;
        case DUK_TYPE_NUMBER:
            outcome.text = "number " + CopyString(ctx, -1);
            break;
        case DUK_TYPE_BOOLEAN:
            outcome.text = "boolean " + CopyString(ctx, -1);
            break;
        default:
            outcome.text = duk_is_function(ctx, -1) ? "function" : "object";
            break;
        }
    }
    evaluation.ctx = nullptr; // the heap is going away: nothing to interrupt any more
    duk_destroy_heap(ctx);
    t_current = previous;
    return outcome;
}

} // namespace kestrova

extern "C" int kestrova_duk_exec_timeout(void* udata) {
    auto* evaluation = static_cast<kestrova::Evaluation*>(udata);
    if (evaluation == nullptr)
        return 0;
    if (evaluation->timedOut || kestrova::Clock::now() >= evaluation->deadline) {
        evaluation->timedOut = true;
        evaluation->checkFired = true;
        return 1;
    }
    return 0;
}

extern "C" double kestrova_duk_date_now(void) {
    using namespace kestrova;
    if (t_current != nullptr && t_current->natives->now) {
        try {
            return t_current->natives->now();
        } catch (...) {
        }
    }
    return SystemNowMs();
}

extern "C" int kestrova_duk_local_tzoffset(double time) {
    using namespace kestrova;
    if (!std::isfinite(time))
        return 0;
    if (t_current != nullptr && t_current->natives->localOffset) {
        try {
            return t_current->natives->localOffset(time);
        } catch (...) {
        }
    }
    return SystemLocalOffset(time);
}
