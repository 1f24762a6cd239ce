// SPDX-License-Identifier: MIT
#include "name_patterns.hpp"

#include <algorithm>
#include <new>

namespace pix {

namespace {

bool HoldsWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// One component of a name, with the separators typed after it.
struct Piece {
  std::string_view component;
  std::string_view separators;
};

// Splits `name` into its components, in order (the separators before the
// first, as the "/" of an absolute path, in none). The views view `name`.
void SplitComponents(std::string_view name, std::vector<Piece>& pieces) {
  std::string_view rest = name;
  std::string_view after;
  while (!rest.empty()) {
    const std::size_t last = platform::SplitName(rest).last;
    pieces.push_back({rest.substr(last), after});
    std::size_t end = last;
    while (end > 0 && platform::EndsInSeparator(rest.substr(0, end))) --end;
    after = rest.substr(end, last - end);
    rest = rest.substr(0, end);
  }
  std::reverse(pieces.begin(), pieces.end());
}

// What one listing keeps: the names of the directories or of the rest.
struct Found {
  std::vector<std::string> names;
  bool directories = false;
  bool failed = false;  // an allocation failed: the listing was stopped
};

bool Take(void* context, std::string_view name, bool directory) {
  Found& found = *static_cast<Found*>(context);
  if (directory != found.directories) return true;
  try {
    found.names.emplace_back(name);
  } catch (const std::bad_alloc&) {
    // Not thrown through the platform's listing.
    found.failed = true;
    return false;
  }
  return true;
}

// ExpandNamePattern, which an allocation that fails ends by bad_alloc.
Err Expand(std::string_view arg, std::vector<std::string>& names,
           MatchLister list) {
  std::vector<Piece> pieces;
  SplitComponents(arg, pieces);
  const bool shared = platform::EndsInSeparator(arg.substr(0, 1)) &&
                      platform::EndsInSeparator(arg.substr(0, 2));
  std::size_t first = shared && !pieces.empty() ? pieces.size() - 1 : 0;
  while (first < pieces.size() && !HoldsWildcard(pieces[first].component)) {
    ++first;
  }
  if (first == pieces.size() || pieces.back().component.empty()) {
    names.emplace_back(arg);
    return Err::Ok;
  }

  // The names so far, each up to the component that comes next.
  const auto typed =
      static_cast<std::size_t>(pieces[first].component.data() - arg.data());
  std::vector<std::string> paths{std::string(arg.substr(0, typed))};
  for (std::size_t i = first; i < pieces.size() && !paths.empty(); ++i) {
    const Piece& piece = pieces[i];
    std::vector<std::string> next;
    for (const std::string& path : paths) {
      Found found;
      found.directories = i + 1 < pieces.size();
      const std::string pattern = path + std::string(piece.component);
      const platform::Status status = list(pattern.c_str(), Take, &found);
      if (found.failed) return Err::NoMemory;
      if (status == platform::Status::NotSupported) {
        names.emplace_back(arg);
        return Err::Ok;
      }
      if (!HoldsWildcard(piece.component) && !found.names.empty()) {
        // It exists: as typed, whatever the case the system lists.
        found.names.assign(1, std::string(piece.component));
      }
      std::stable_sort(found.names.begin(), found.names.end(), NameSortsBefore);
      for (const std::string& name : found.names) {
        next.push_back(path + name + std::string(piece.separators));
      }
    }
    paths = std::move(next);
  }
  if (paths.empty()) {
    names.emplace_back(arg);
    return Err::Ok;
  }
  names.insert(names.end(), paths.begin(), paths.end());
  return Err::Ok;
}

}  // namespace

bool NameSortsBefore(std::string_view a, std::string_view b) {
  const auto folded = [](char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  };
  const auto less = [&](char x, char y) { return folded(x) < folded(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                   less)) {
    return true;
  }
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                   less)) {
    return false;
  }
  // char_traits<char> compares the bytes as unsigned char.
  return a < b;
}

Err ExpandNamePattern(std::string_view arg, std::vector<std::string>& names,
                      MatchLister list) {
  try {
    return Expand(arg, names, list);
  } catch (const std::bad_alloc&) {
    return Err::NoMemory;
  }
}

}  // namespace pix
