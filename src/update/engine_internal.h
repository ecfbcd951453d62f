// What the engine's own files share: reporting to the operation's listener, the product test,
// and the steps of Run that the launcher's staging takes too. Not for callers of the engine.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"
#include "platform/file_handle.h"
#include "update/engine.h"
#include "update/installation_lock.h"
#include "update/product.h"
#include "update/signed_release.h"

namespace talmora::update {

// Calls the listener's Observe, when set.
void emit(const Listener& listener, const Event& event);
// Calls the listener's Notify, when set, with a message for the user.
void say(const Listener& listener, const std::string& message);
inline bool LauncherProduct(const Engine& engine) { return engine.Product == Product::kLauncher; }

// "metadata", "downloads" and "releases" in `home`, ours alone.
Status MakeWorkDirectories(const std::string& home);
// What `action` (not play) does once the signed release is known: compared with what is
// installed, the release is reported, or found installed and intact, or installed.
Status DispatchAction(const Engine& engine, const Listener& listener, const Context& context,
                      net::HttpClient& client, Action action, const SignedRelease& release);

}  // namespace talmora::update
