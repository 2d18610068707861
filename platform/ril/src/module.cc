/*
 * Connects a module's handler table to the dispatcher: init() subscribes its ids, handleMessage()
 * looks up the handler, and a message with none is ignored.
 */
#include "framework/Module.h"

Module::~Module() { Dispatcher::getInstance().unregisterModule(this); }

void Module::init() {
  for (const auto& [id, handler] : mMessageHandler) {
    Dispatcher::getInstance().registerHandler(id, this);
  }
}

void Module::handleMessage(std::shared_ptr<Message> msg) {
  auto it = mMessageHandler.find(msg->get_message_id());
  if (it != mMessageHandler.end() && it->second) it->second(std::move(msg));
}

void Module::handleMessageSync(std::shared_ptr<Message> msg) { handleMessage(std::move(msg)); }
