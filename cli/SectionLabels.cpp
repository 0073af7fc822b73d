// --labels FILE --section NAME of play and render: the section named in a
// label file, taken in place of --from and --to. Main thread.
#include "cli/Options.h"
#include "input/SongLabels.h"

namespace tvx::cli {

std::string NamedSection(const TParsed& parsed, TSectionOptions& section) {
  const std::optional<std::string> name = parsed.Extra("section");
  const std::optional<std::string> file = parsed.Extra("labels");
  if (!name && !file) return {};
  if (!file) throw EUsage{"--section needs --labels FILE"};
  if (!name) throw EUsage{"--labels needs --section NAME"};
  if (parsed.Extra("from") || parsed.Extra("to"))
    throw EUsage{"--section takes the place of --from and --to"};
  std::vector<TSongLabel> labels;
  try {
    labels = ReadLabelFile(*file);
  } catch (const ELabelFileError& e) {
    return DataInputErrorLine(*file, e.what());
  }
  const std::optional<TLabelSection> found = FindSection(labels, *name);
  if (!found) return ErrorLine(*file, "no section or marker named '" + Printable(*name) + "'");
  // A day at most, as --from and --to take.
  constexpr int64_t kMaxMs = 86400000;
  section.fromMs = static_cast<int32_t>(std::min(found->fromMs, kMaxMs));
  section.toMs = found->toMs < 0 ? -1 : static_cast<int32_t>(std::min(found->toMs, kMaxMs));
  return {};
}

std::string SectionPastTheEnd(const TParsed& parsed) {
  if (const std::optional<std::string> name = parsed.Extra("section"))
    return "the section '" + Printable(*name) + "' lies beyond the end of the file";
  return "--from lies beyond the end of the file";
}

}  // namespace tvx::cli
