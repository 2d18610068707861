#pragma once

// The interface of every object the composer drives through a plug-in.
// Calling order: create, Init, any number of SetParameter, GetParameter and
// ProcessOps, Deinit, delete. Every operation returns 0 or a negative errno
// (tdmx/result.h).

namespace tdmx {

template <typename Params, typename Ops, typename Payload>
class GenericIntf {
 public:
  virtual ~GenericIntf() = default;
  virtual int Init() = 0;
  virtual int Deinit() = 0;
  virtual int SetParameter(Params param, const Payload& payload) = 0;
  virtual int GetParameter(Params param, Payload* payload) = 0;
  virtual int ProcessOps(Ops op, const Payload& input, Payload* output) = 0;
};

}  // namespace tdmx
