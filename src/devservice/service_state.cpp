/*
 * Keeps the agent tokens and registration records that connection threads share, with each access
 * under one mutex.
 */
#include "devservice/service_state.h"

#include "platform/secrets.h"

namespace ovrana::devservice {

// Well-formed means exactly 48 lowercase hexadecimal characters; uppercase letters fail.
bool well_formed_token(std::string_view token) {
  if (token.size() != 48) return false;
  for (const char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void ServiceState::accept_token(std::string token) {
  std::lock_guard lock(mutex_);
  tokens_.insert(std::move(token));
}

bool ServiceState::token_accepted(std::string_view token) const {
  // With open auth, any well-formed token passes without consulting the list.
  if (open_auth_ && well_formed_token(token)) return true;
  std::lock_guard lock(mutex_);
  // Compared in constant time so the answer's timing tells nothing about a token.
  bool found = false;
  // The loop does not stop at a match, so every known token is compared.
  for (const auto& known : tokens_)
    if (secrets::same_secret(token, known)) found = true;
  return found;
}

void ServiceState::add_registration(Json record) {
  std::lock_guard lock(mutex_);
  registrations_.push_back(std::move(record));
}

Json ServiceState::registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

}  // namespace ovrana::devservice
