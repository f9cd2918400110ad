#pragma once
// What the page is offered before it composes a report, and how a report's fields become
// its subject and body.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "feedback/settings.h"
#include "feedback/store.h"
#include "components/bridge.h"

namespace kasanemi::feedback {

class Desk;

const std::vector<std::string>& KINDS();
// Boilerplate per kind, in the order of KINDS.
const std::vector<std::pair<std::string, std::string>>& TEMPLATES();
// (field, label) in body order.
const std::vector<std::pair<std::string, std::string>>& LABELS();

struct Fields {
  std::string app;
  std::string version;
  std::string feature;
  std::string kind;
  std::string title;
};

struct EnvLine {
  std::string name;
  std::string value;
};

// A payload entry as text: missing or null gives empty text.
std::string text_of(const Json& record, std::string_view key);

// Every run of white space as one blank, trimmed.
std::string collapse_blanks(std::string_view text);

Fields fields_of(const Json& payload, const std::string& app, const std::string& version, const std::string& screen);
Fields report_fields(Desk& desk, const Json& payload);

std::vector<EnvLine> env_lines_with(const std::vector<std::pair<std::string, std::string>>& extra);
std::vector<EnvLine> env_lines(Desk& desk);

std::string pad_label(std::string_view text, int width = 12);

std::string subject_from(std::string_view subject_template, const Fields& fields);

// The body, listing the payload's pictures as attached.
std::string body_from(const Fields& fields, const Json& payload, const std::vector<EnvLine>& env);
// The body, listing the pictures the report carries and those left out, with why.
std::string body_from(const Fields& fields, const Json& payload, const std::vector<EnvLine>& env,
                      const ImageListing& images);

std::string mail_method_of(const Config& cfg);
std::string host_of(std::string_view url);

Json info_record(Desk& desk);

}  // namespace kasanemi::feedback
