#pragma once
// The few COM objects the WebView2 host hands to the web view, written by
// hand: the SDK's helpers for them need a template library that MinGW-w64
// does not have. Windows only.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "WebView2.h"

namespace zephra::app::webview2 {

// A reference to a COM object, released when it goes.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComRef& operator=(const ComRef& other) {
    if (this != &other) reset(other.p_, true);
    return *this;
  }
  ~ComRef() { reset(nullptr, false); }

  // Takes a reference the caller already holds (e.g. a handler's argument
  // kept beyond the call takes a new one).
  void keep(T* p) { reset(p, true); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For functions that hand back a new reference.
  T** put() {
    reset(nullptr, false);
    return &p_;
  }
  // The same object through another of its interfaces, or nothing.
  template <typename U>
  ComRef<U> as(const IID& iid) const {
    ComRef<U> other;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }
  void reset() { reset(nullptr, false); }

 private:
  void reset(T* p, bool add) {
    if (p && add) p->AddRef();
    if (p_) p_->Release();
    p_ = p;
  }
  T* p_ = nullptr;
};

// IUnknown for an object that implements one interface besides it; the
// object starts with one reference, its creator's.
template <typename Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(const IID& iid) : iid_(iid) {}
  virtual ~ComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  const IID& iid_;
  std::atomic<ULONG> refs_{1};
};

// One handler interface (IUnknown plus Invoke) calling a function.
template <typename Interface, typename... Args>
class Handler final : public ComObject<Interface> {
 public:
  using Callback = std::function<HRESULT(Args...)>;
  Handler(const IID& iid, Callback callback) : ComObject<Interface>(iid), callback_(std::move(callback)) {}
  // Nothing may be thrown back into the web view.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return callback_ ? callback_(args...) : S_OK;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  Callback callback_;
};

// Hands a new handler to `subscribe` (a web view's add_... or a call that
// completes later) and drops our own reference to it.
template <typename Interface, typename... Args, typename Subscribe>
HRESULT with_handler(const IID& iid, std::type_identity_t<std::function<HRESULT(Args...)>> callback,
                     Subscribe subscribe) {
  Interface* handler = new Handler<Interface, Args...>(iid, std::move(callback));
  const HRESULT result = subscribe(handler);
  handler->Release();
  return result;
}

// Subscribes `callback` to one of a web view's events (`add` is its add_...
// method), for as long as the web view lives.
template <typename EventHandler, typename EventArgs, typename Source, typename Add>
HRESULT listen(Source* source, Add add, const IID& iid, std::type_identity_t<std::function<void(EventArgs*)>> callback) {
  EventRegistrationToken token;
  return with_handler<EventHandler, ICoreWebView2*, EventArgs*>(
      iid,
      [callback = std::move(callback)](ICoreWebView2*, EventArgs* args) {
        callback(args);
        return S_OK;
      },
      [&](EventHandler* handler) { return (source->*add)(handler, &token); });
}

// Text the web view hands back, allocated with CoTaskMemAlloc.
inline std::wstring take_text(LPWSTR text) {
  std::wstring value = text ? std::wstring(text) : std::wstring();
  if (text) CoTaskMemFree(text);
  return value;
}
// Text handed to the web view, which frees it.
inline HRESULT give_text(const std::wstring& value, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::copy(value.c_str(), value.c_str() + value.size() + 1, *out);
  return S_OK;
}

// The environment's options: the language of the web view's own texts
// (context menu, built-in pages) and the oldest runtime the host works with.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions(std::wstring language, std::wstring oldest_runtime)
      : ComObject(IID_ICoreWebView2EnvironmentOptions),
        language_(std::move(language)),
        oldest_runtime_(std::move(oldest_runtime)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give_text(L"", value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give_text(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return give_text(oldest_runtime_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

 private:
  std::wstring language_;
  std::wstring oldest_runtime_;
};

}  // namespace zephra::app::webview2
