/*
 * Passes one question to the window thread: putting a request refuses the one it displaces, and
 * askThrough blocks until finish delivers the single answer.
 */
#include "session/approval_request.h"

namespace host {

void approvalReq::finish(bool ok) {
  // call_once keeps a second set_value from throwing when a displacing put and the window both
  // finish one request.
  std::call_once(once, [&] { res.set_value(ok); });
}

void approvalSlot::put(std::shared_ptr<approvalReq> req) {
  if (std::shared_ptr<approvalReq> replaced = slot_.exchange(std::move(req))) replaced->finish(false);
}

std::shared_ptr<approvalReq> approvalSlot::take() {
  return slot_.exchange(nullptr);
}

bool askThrough(approvalSlot& slot, const std::string& ip, const std::function<void()>& waitReady,
                const std::function<bool()>& notifyWindow) {
  waitReady();
  auto req = std::make_shared<approvalReq>();
  req->ip = ip;
  req->deadline = std::chrono::steady_clock::now() + approvalTimeout;
  std::future<bool> answer = req->res.get_future();
  slot.put(req);
  // Without the notice nobody takes it out of the slot for this request.
  if (!notifyWindow()) req->finish(false);
  return answer.get();
}

}  // namespace host
