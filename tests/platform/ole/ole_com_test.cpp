/*
 * Tests the OLE and COM layer: GUID text and ordering, HRESULT values with EOleSysError, reference
 * counting and QueryInterface through ComObject and ComPtr, per-thread initialisation counts,
 * class creation and registration, and task memory. The Com tests rely on call order: creation
 * fails until the thread is initialised, and each test undoes its own initialisation so the next
 * one starts at zero. The sim hooks expose the internal counts that the Win32-style calls do not
 * report.
 */
#include "platform/ole/Com.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_set>

#include "platform/ole/Guid.h"
#include "platform/ole/OleAuto.h"
#include "platform/ole/OleErrors.h"
#include "platform/ole/Unknown.h"
#include "platform/sim/Com.h"

namespace {

constexpr IID IID_ITestA = MakeGuid("{11111111-2222-3333-4444-555555555555}");
constexpr IID IID_ITestB = MakeGuid("{11111111-2222-3333-4444-666666666666}");
constexpr CLSID CLSID_Test = MakeGuid("{ABCDEF01-2345-6789-ABCD-EF0123456789}");
// Differs from CLSID_Test only in its last digit and is never registered, so lookups for it must
// miss.
constexpr CLSID CLSID_Missing = MakeGuid("{ABCDEF01-2345-6789-ABCD-EF0123456780}");

struct ITestA : IUnknown {
  static constexpr const IID& Uuid() noexcept { return IID_ITestA; }
  virtual int A() = 0;
};
struct ITestB : IUnknown {
  static constexpr const IID& Uuid() noexcept { return IID_ITestB; }
  virtual int B() = 0;
};

// Counts live Both instances, so a test can show that the last Release destroyed the object by
// seeing this return to zero.
int gLiveObjects = 0;

// A returns 1 and B returns 2, so their sum of 3 shows that both interfaces reach one object.
class Both final : public ComObject<ITestA, ITestB> {
 public:
  Both() { ++gLiveObjects; }
  ~Both() override { --gLiveObjects; }
  int A() override { return 1; }
  int B() override { return 2; }
};

TEST(Guid, FormatsParsesComparesAndHashes) {
  const GUID g = MakeGuid("{2d360200-fff5-11d1-8d03-00a0c959bc0a}");
  EXPECT_EQ(GUIDToString(g), "{2D360200-FFF5-11D1-8D03-00A0C959BC0A}");
  EXPECT_EQ(StringToGUID("{2D360200-FFF5-11D1-8D03-00A0C959BC0A}"), g);
  EXPECT_EQ(g.Data1, 0x2D360200u);
  EXPECT_EQ(g.Data4[7], 0x0A);
  EXPECT_NE(g, IID_IUnknown);
  EXPECT_TRUE(IID_IUnknown < g);
  EXPECT_FALSE(g < g);
  // The duplicate g collapses, which leaves two entries and shows that hashing agrees with
  // equality.
  std::unordered_set<GUID> set{g, IID_IUnknown, g};
  EXPECT_EQ(set.size(), 2u);

  // Covers an empty string, a missing closing brace, no braces, a non-hex digit and a misplaced
  // hyphen. Each must fail both ways: Try returns nothing, and the throwing form raises
  // CO_E_CLASSSTRING.
  for (const char* bad : {"", "{2D360200-FFF5-11D1-8D03-00A0C959BC0A", "2D360200-FFF5-11D1-8D03-00A0C959BC0A",
                          "{2D360200-FFF5-11D1-8D03-00A0C959BC0G}", "{2D360200FFF5-11D1-8D03-00A0C959BC0A0}"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(TryStringToGUID(bad).has_value());
    try {
      StringToGUID(bad);
      ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode, CO_E_CLASSSTRING);
    }
  }

  // A GUID needs 38 characters plus a terminator. A 38-slot buffer returns 0, and 39 returns 39,
  // which counts the null.
  OLECHAR wide[39];
  EXPECT_EQ(StringFromGUID2(g, wide, 38), 0);
  ASSERT_EQ(StringFromGUID2(g, wide, 39), 39);
  CLSID back;
  EXPECT_EQ(CLSIDFromString(wide, &back), S_OK);
  EXPECT_EQ(back, g);
  // A failed parse still writes the output and leaves it at GUID_NULL.
  EXPECT_EQ(CLSIDFromString(u"{nonsense}", &back), CO_E_CLASSSTRING);
  EXPECT_EQ(back, GUID_NULL);
}

TEST(Errors, CodesTextsAndExceptions) {
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_EQ(static_cast<uint32_t>(E_NOTIMPL), 0x80004001u);
  EXPECT_EQ(static_cast<uint32_t>(DISP_E_MEMBERNOTFOUND), 0x80020003u);
  EXPECT_EQ(static_cast<uint32_t>(INPLACE_E_NOTOOLSPACE), 0x800401A1u);
  EXPECT_EQ(HRESULT_FROM_WIN32(5), E_ACCESSDENIED);
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  EXPECT_EQ(HRESULT_CODE(E_INVALIDARG), 0x57u);
  EXPECT_EQ(HRESULT_FACILITY(E_INVALIDARG), FACILITY_WIN32);

  // OleCheck passes success codes through unchanged, including S_FALSE, and throws only on
  // failure.
  EXPECT_EQ(OleCheck(S_FALSE), S_FALSE);
  try {
    OleCheck(REGDB_E_CLASSNOTREG);
    ADD_FAILURE();
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(e.Message(), "Class not registered");
    EXPECT_STREQ(e.ClassName(), "EOleSysError");
  }
  // A code with no known text falls back to "OLE error" and its eight hex digits.
  EXPECT_EQ(EOleSysError({}, static_cast<HRESULT>(0x80041234u)).Message(), "OLE error 80041234");
  EXPECT_EQ(EOleSysError("own text", E_FAIL).Message(), "own text");
}

TEST(Unknown, QueryInterfaceFollowsTheIdentityAndCountingRules) {
  {
    ComPtr<Both> object = MakeComObject<Both>();
    EXPECT_EQ(object->RefCount(), 1u);
    ComPtr<ITestA> a;
    ASSERT_EQ(object.As(&a), S_OK);
    ComPtr<ITestB> b = a.As<ITestB>();
    ASSERT_TRUE(b);
    EXPECT_EQ(a->A() + b->B(), 3);
    // Three references: object, a and b.
    EXPECT_EQ(object->RefCount(), 3u);

    // IUnknown is the same pointer whichever interface asks.
    ComPtr<IUnknown> viaA = a.As<IUnknown>();
    ComPtr<IUnknown> viaB = b.As<IUnknown>();
    EXPECT_EQ(viaA.Get(), viaB.Get());
    EXPECT_TRUE(IsSameObject(a.Get(), b.Get()));
    // Symmetric, reflexive, transitive.
    EXPECT_TRUE(b.As<ITestA>());
    EXPECT_TRUE(a.As<ITestA>());

    // The output starts non-null so that a failed query is seen to clear it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(a->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(a->QueryInterface(IID_ITestB, nullptr), E_POINTER);
    // Neither failed query added a reference; the count is still the five holders listed.
    EXPECT_EQ(object->RefCount(), 5u);  // object, a, b, viaA, viaB

    ComPtr<ITestA> copy = a;
    ComPtr<ITestA> moved = std::move(copy);
    EXPECT_FALSE(copy);
    // The copy added one reference and the move only transferred it. Detach keeps that reference
    // unowned, Attach takes it back without AddRef, and assigning null releases it, giving 5.
    EXPECT_EQ(object->RefCount(), 6u);
    ITestA* raw = moved.Detach();
    EXPECT_EQ(object->RefCount(), 6u);
    moved.Attach(raw);
    moved = nullptr;
    EXPECT_EQ(object->RefCount(), 5u);
    EXPECT_EQ(gLiveObjects, 1);
  }
  EXPECT_EQ(gLiveObjects, 0);  // the last Release freed it
}

// Refuses aggregation. The local ComPtr drops its reference after the query, so on success the
// caller holds the only one, and on failure the object is destroyed.
HRESULT CreateBoth(IUnknown* outer, REFIID riid, void** object) {
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  ComPtr<Both> both = MakeComObject<Both>();
  return both->QueryInterface(riid, object);
}

TEST(Com, InitialisationIsCountedPerThread) {
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  // Repeat initialisations succeed with S_FALSE and are counted. OleInitialize also counts as a
  // COM initialisation, so the COM count is 3: two OLE calls plus one CoInitialize.
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  // Asking for another apartment mode fails and is not counted, as is a non-null reserved
  // argument.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(OleInitialize(reinterpret_cast<void*>(1)), E_INVALIDARG);
  EXPECT_EQ(sim::ComInitCount(), 3);
  EXPECT_EQ(sim::OleInitCount(), 2);
  CoUninitialize();
  OleUninitialize();
  OleUninitialize();
  // Counts do not go below zero.
  OleUninitialize();  // one too many: ignored
  EXPECT_EQ(sim::ComInitCount(), 0);
  EXPECT_EQ(sim::OleInitCount(), 0);
  // Only after every initialisation is undone can the thread change mode, and then OLE refuses the
  // multithreaded apartment.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(OleInitialize(nullptr), RPC_E_CHANGED_MODE);
  CoUninitialize();
}

TEST(Com, CreatesRegisteredClassesAndRefusesOthers) {
  void* object = reinterpret_cast<void*>(1);
  // Before initialisation, creation fails and still clears the output.
  EXPECT_EQ(CoCreateInstance(CLSID_Test, nullptr, CLSCTX_INPROC_SERVER, IID_ITestA, &object), CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(OleInitialize(nullptr), S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID_Missing, nullptr, 5, IID_ITestA, &object), REGDB_E_CLASSNOTREG);
  // A null output pointer is rejected even for an unregistered class.
  EXPECT_EQ(CoCreateInstance(CLSID_Missing, nullptr, 5, IID_ITestA, nullptr), E_POINTER);

  RegisterComClass(CLSID_Test, &CreateBoth);
  ComPtr<ITestA> a;
  ASSERT_EQ(CoCreateInstance(CLSID_Test, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_ITestA,
                             a.ReleaseAndGetVoidAddress()),
            S_OK);
  EXPECT_EQ(a->A(), 1);
  EXPECT_EQ(CoCreateInstance(CLSID_Test, nullptr, 5, IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(CoCreateInstance(CLSID_Test, a.Get(), 5, IID_ITestA, &object), CLASS_E_NOAGGREGATION);
  // A remote-only context finds no server for the class.
  EXPECT_EQ(CoCreateInstance(CLSID_Test, nullptr, CLSCTX_REMOTE_SERVER, IID_ITestA, &object), REGDB_E_CLASSNOTREG);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_Test, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.ReleaseAndGetVoidAddress()),
            S_OK);
  ComPtr<ITestB> b;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestB, b.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(b->B(), 2);

  // A class object registered for a while wins over the built-in class, until revoked.
  class Refusing final : public ComObject<IClassFactory> {
   public:
    HRESULT CreateInstance(IUnknown*, REFIID, void** out) override {
      *out = nullptr;
      return E_ACCESSDENIED;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
  };
  ComPtr<Refusing> refusing = MakeComObject<Refusing>();
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_Test, refusing.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  // The registration holds its own reference; revoking releases it, and the cookie is then no
  // longer valid.
  EXPECT_EQ(refusing->RefCount(), 2u);
  EXPECT_EQ(CoCreateInstance(CLSID_Test, nullptr, 5, IID_ITestA, &object), E_ACCESSDENIED);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  EXPECT_EQ(refusing->RefCount(), 1u);
  EXPECT_EQ(CoCreateInstance(CLSID_Test, nullptr, 5, IID_ITestA, a.ReleaseAndGetVoidAddress()), S_OK);
  // Balances the OleInitialize above so the next test starts uninitialised.
  OleUninitialize();
}

TEST(Com, ResetWorldRevokesRegistrationsAndUndoesInitialisation) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  class Factory final : public ComObject<IClassFactory> {
   public:
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT LockServer(BOOL) override { return S_OK; }
  };
  ComPtr<Factory> factory = MakeComObject<Factory>();
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_Test, factory.Get(), CLSCTX_INPROC_SERVER, 0, &cookie), S_OK);
  EXPECT_EQ(sim::RegisteredClassObjects(), 1);
  // ResetCom releases every registered class object and sets the initialisation count to zero,
  // which leaves the factory with only the test's reference.
  sim::ResetCom();
  EXPECT_EQ(sim::RegisteredClassObjects(), 0);
  EXPECT_EQ(sim::ComInitCount(), 0);
  EXPECT_EQ(factory->RefCount(), 1u);
}

TEST(Com, TaskMemoryRoundTrips) {
  auto* p = static_cast<char*>(CoTaskMemAlloc(4));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abc", 4);
  // Reallocation keeps the old contents; freeing null is accepted.
  p = static_cast<char*>(CoTaskMemRealloc(p, 100));
  EXPECT_STREQ(p, "abc");
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
}

}  // namespace
