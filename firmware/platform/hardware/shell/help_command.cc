#include "xrb/rpc/help_command.h"

#include <cstring>

namespace xrb::rpc {

pw::Status Help(Context& context) {
  const Handler& handler = RpcHandler().handler();
  const char* wanted = context.arguments().FindOptionalArgument("rpc");
  if (wanted != nullptr) {
    for (const Info* info : handler.table().all()) {
      if (info == nullptr || std::strcmp(info->name(), wanted) != 0) continue;
      util::JsonBuilder& reply = context.StartReplyObject();
      reply.Add(info->name(), info->docstring());
      // A documentation text too long for the reply is not a success.
      return reply.status();
    }
  }
  handler.ListRpcs(context);
  return pw::OkStatus();
}

const Info kHelpInfo = MakeInfo("help\0\0List available RPCs", &Help);

}  // namespace xrb::rpc
