#pragma once
// Address lists as mail settings give them: mailboxes with or without display names (quoted,
// non-ASCII, with commas), groups, comments, and "," or ";" between entries as mail programs
// accept them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kasanemi::feedback {

struct Mailbox {
  std::string name;     // display name as text (quotes and escapes removed); may be empty
  std::string address;  // the addr-spec as it goes on the wire ("local@domain")
};

struct AddressEntry {
  bool group = false;
  std::string name;              // display name of a mailbox, or the group's name
  std::string address;           // mailbox only
  std::vector<Mailbox> members;  // group only
};

struct AddressList {
  bool ok = false;
  std::vector<AddressEntry> entries;
  std::string error;  // a Japanese sentence saying what could not be read, when not ok
};

// Longest addr-spec taken: the SMTP path limit.
inline constexpr std::size_t kMaxAddressLength = 254;

AddressList parse_address_list(std::string_view text);

// Every address of the list, group members included, in order.
std::vector<std::string> addresses_of(const AddressList& list);

// The first mailbox of the list (a group's first member counts), if any.
std::optional<Mailbox> first_mailbox(const AddressList& list);

}  // namespace kasanemi::feedback
