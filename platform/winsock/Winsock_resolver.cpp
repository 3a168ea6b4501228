// The name service behind the Winsock host lookups: a resolver a test installed, or the
// system's.
#include "platform/rtl/Mutex.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/winsock/SimHooks.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "platform/win/MessageQueue.h"
#include "platform/winsock/WinsockInternal.h"

namespace sim {

namespace {

// Holds the resolvers a test installed; an empty one makes the matching lookup fall back to the
// system functions below.
struct Resolvers {
  Mutex mutex;
  NameResolver byName LARK_GUARDED_BY(mutex);
  AddressResolver byAddress LARK_GUARDED_BY(mutex);
};

// Lookup threads may still run while the process exits.
Resolvers& Current() {
  static NoDestructor<Resolvers> resolvers;
  return *resolvers;
}

bool IsLocalhost(const std::string& name) {
  static const char kName[] = "localhost";
  // The name must be exactly the nine letters of localhost, in any case: "LocalHost" matches,
  // while "localhost." fails on its length of 10.
  if (name.size() != sizeof kName - 1) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != kName[i]) return false;
  }
  return true;
}

void Wait(uint32_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// Passing an empty resolver restores system lookups, because LookupName tests the copy before
// calling it.
void SetNameResolver(NameResolver resolver) {
  Resolvers& r = Current();
  MutexLock lock(r.mutex);
  r.byName = std::move(resolver);
}

void SetAddressResolver(AddressResolver resolver) {
  Resolvers& r = Current();
  MutexLock lock(r.mutex);
  r.byAddress = std::move(resolver);
}

ResolverAnswer SystemResolveName(const std::string& name) {
  ResolverAnswer answer;
  if (IsLocalhost(name)) {
    answer.name = "localhost";
    answer.addresses.push_back(::htonl(0x7F000001u));
    return answer;
  }
  addrinfo hints{};
  hints.ai_family = posixnet::kAfInet;
  hints.ai_socktype = ::SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    answer.error = winsock::WSAErrorFromGai(rc);
    return answer;
  }
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    // Only the first canonical name reported is kept.
    if (ai->ai_canonname != nullptr && answer.name.empty()) answer.name = ai->ai_canonname;
    if (ai->ai_family != posixnet::kAfInet) continue;
    const uint32_t a = reinterpret_cast<const ::sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
    // Each IPv4 address is kept once, in the order first seen.
    if (std::find(answer.addresses.begin(), answer.addresses.end(), a) == answer.addresses.end()) {
      answer.addresses.push_back(a);
    }
  }
  ::freeaddrinfo(list);
  // A lookup that succeeds but yields no IPv4 address still fails, with WSANO_DATA.
  if (answer.addresses.empty()) answer.error = winsock::WSANO_DATA;
  return answer;
}

ResolverAnswer SystemResolveAddress(uint32_t address) {
  ResolverAnswer answer;
  ::sockaddr_in sa{};
  sa.sin_family = posixnet::kAfInet;
  sa.sin_addr.s_addr = address;
  char host[NI_MAXHOST];
  const int rc = ::getnameinfo(reinterpret_cast<const ::sockaddr*>(&sa), sizeof sa, host,
                               sizeof host, nullptr, 0, NI_NAMEREQD);
  if (rc != 0) {
    answer.error = winsock::WSAErrorFromGai(rc);
    return answer;
  }
  answer.name = host;
  answer.addresses.push_back(address);
  return answer;
}

}  // namespace sim

namespace winsock::detail {

sim::ResolverAnswer LookupName(const std::string& name) {
  sim::NameResolver resolver;
  {
    sim::Resolvers& r = sim::Current();
    MutexLock lock(r.mutex);
    // The resolver is copied under the lock and called after releasing it, so the lock is not held
    // while it runs or while the answer's delay elapses.
    resolver = r.byName;
  }
  sim::ResolverAnswer answer = resolver ? resolver(name) : sim::SystemResolveName(name);
  // The delay applies to installed and system answers alike.
  sim::Wait(answer.delayMs);
  return answer;
}

sim::ResolverAnswer LookupAddress(uint32_t address) {
  sim::AddressResolver resolver;
  {
    sim::Resolvers& r = sim::Current();
    MutexLock lock(r.mutex);
    // Copied and called outside the lock for the same reason as in LookupName.
    resolver = r.byAddress;
  }
  sim::ResolverAnswer answer = resolver ? resolver(address) : sim::SystemResolveAddress(address);
  sim::Wait(answer.delayMs);
  return answer;
}

}  // namespace winsock::detail
