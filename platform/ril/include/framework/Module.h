#pragma once

// A module of the RIL daemon: a name and a handler table (message identity
// -> handler) that init() subscribes to the dispatcher.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "framework/Dispatcher.h"
#include "framework/Message.h"

class Module {
 public:
  using Handler = std::function<void(std::shared_ptr<Message>)>;

  Module() = default;
  virtual ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  virtual void init();
  virtual void handleMessage(std::shared_ptr<Message> msg);
  virtual void handleMessageSync(std::shared_ptr<Message> msg);
  // 0: the module's messages run on the dispatcher's threads.
  virtual int getMessageHandlingPolicy() { return 0; }

  const std::string& getName() const { return mName; }

 protected:
  std::string mName;
  std::unordered_map<message_id_ref, Handler> mMessageHandler;
};

// Constructed as a static object of a module's library: initialises the
// module when the library is loaded.
template <typename M>
class load_module {
 public:
  explicit load_module(M& module) { module.init(); }
};
