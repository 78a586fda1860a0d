/*
 * Sends clipboard changes to the current session, if one exists.
 */
#include "session/current_session.h"

#include "session/session.h"

namespace host {

void currentSession::clipboardChanged() const {
  if (std::shared_ptr<session> s = get()) s->clip.onChange();
}

}  // namespace host
