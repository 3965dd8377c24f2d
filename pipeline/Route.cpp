// The sentence rules and the test drive's route.
#include "Route.h"

#include <cstdlib>
#include <stdexcept>

#include "PromptReplace.h"
#include "PromptTable.h"
#include "Workspace.h"

// Turns the steps of a drive into what the voice says. StepSentence asks Announce for the first
// manoeuvre, which picks between a rounded distance, an ahead prompt and the bare manoeuvre;
// DriveSentences does this along the fixed route and looks up the position of each name.
// SentenceNames and SentenceWords go the other way, from positions back to text. The route is
// built once, and nothing else is kept between calls.
int NearestSpokenDistance(int distance) {
  int best = kSpokenDistances[0];
  // The table ascends and the comparison is strict, so a tie stays with the lower distance: for
  // 65, both 50 and 80 are 15 away and 50 is kept.
  for (const int d : kSpokenDistances)
    if (std::abs(d - distance) < std::abs(best - distance)) best = d;
  return best;
}

std::optional<std::string_view> AheadPrompt(std::string_view manoeuvre) {
  // The views are of string literals, so the one handed back stays valid after the call.
  static constexpr std::pair<std::string_view, std::string_view> kAhead[] = {
      {"TurnLeft", "AhLeftTurn"},   {"TurnRight", "AhRightTurn"}, {"KeepLeft", "AhKeepLeft"},
      {"KeepRight", "AhKeepRight"}, {"UTurn", "AhUTurn"},         {"MwExit", "AhExit"},
      {"MwExitLeft", "AhExitLeft"}, {"MwExitRight", "AhExitRight"}, {"TakeFerry", "AhFerry"},
  };
  for (const auto& [m, ahead] : kAhead)
    if (m == manoeuvre) return ahead;
  // Roundabout exits, for instance, end here; Announce then says nothing while they are far.
  return std::nullopt;
}

std::vector<std::string> Announce(std::string_view manoeuvre, int distance, DistanceUnit unit) {
  // Exactly 800 is still spoken as a distance. TurnRight at 1200 gives AhRightTurn alone.
  if (distance > kFarthestSpoken) {
    if (const auto ahead = AheadPrompt(manoeuvre)) return {std::string(*ahead)};
    return {};
  }
  // 50 itself still gets a distance. MwExit at 580 m becomes After, 600, Meters, MwExit.
  if (distance >= kNearestSpoken)
    return {"After", std::to_string(NearestSpokenDistance(distance)),
            unit == DistanceUnit::Yards ? "Yards" : "Meters", std::string(manoeuvre)};
  return {std::string(manoeuvre)};
}

std::vector<std::string> StepSentence(const RouteStep& step) {
  std::vector<std::string> names = Announce(step.manoeuvre, step.distance, step.unit);
  if (!step.then.empty()) {
    names.emplace_back("Then");
    names.emplace_back(step.then);
  }
  return names;
}

// Built on the first call and shared by later ones, so a caller may keep the reference.
const std::vector<RouteStep>& DriveRoute() {
  constexpr DistanceUnit M = DistanceUnit::Meters;
  constexpr DistanceUnit Y = DistanceUnit::Yards;
  // Out of town, along the motorway to the ferry; across the Channel the
  // distances are in yards up to the arrival. Every prompt is said at least
  // once; the distances include ties between two spoken ones (65, 90).
  static const std::vector<RouteStep> route = {
      {"Depart", 0, M, ""},
      {"TurnRight", 1200, M, ""},
      {"TurnRight", 800, M, ""},
      {"TurnRight", 0, M, "KeepLeft"},
      {"LnLeft", 310, M, ""},
      {"TurnLeft", 1500, M, ""},
      {"TurnLeft", 470, M, ""},
      {"TurnLeft", 0, M, "BearRight"},
      {"RbExit1", 100, M, ""},
      {"RbExit1", 0, M, "RbExit3"},
      {"RbExit2", 200, M, ""},
      {"RbExit4", 65, M, ""},
      {"RbExit5", 0, M, "RbRight"},
      {"RbExit6", 90, M, ""},
      {"RbCross", 600, M, ""},
      {"RbLeft", 0, M, "RbBack"},
      {"MwEnter", 700, M, ""},
      {"Charge", 0, M, ""},
      {"KeepRight", 2000, M, ""},
      {"KeepLeft", 3000, M, ""},
      {"KeepRight", 400, M, ""},
      {"MwExit", 5000, M, ""},
      {"MwExit", 580, M, ""},
      {"MwExitLeft", 1000, M, ""},
      {"MwExitLeft", 0, M, "LnRight"},
      {"MwExitRight", 1000, M, ""},
      {"MwExitRight", 300, M, ""},
      {"RoadEnd", 200, M, "TurnRight"},
      {"2ndLeft", 80, M, ""},
      {"2ndRight", 100, M, ""},
      {"3rdLeft", 0, M, "3rdRight"},
      {"SharpLeft", 50, M, ""},
      {"SharpRight", 0, M, "Straight"},
      {"BearLeft", 0, M, ""},
      {"UTurn", 900, M, ""},
      {"UTurn", 0, M, ""},
      {"TryUTurn", 0, M, ""},
      {"TakeFerry", 2500, M, ""},
      {"TakeFerry", 400, M, ""},
      {"TakeFerry", 0, M, ""},
      {"KeepLeft", 500, Y, ""},
      {"Straight", 700, Y, "TurnLeft"},
      {"Arrive", 800, Y, ""},
      {"Arrive", 100, Y, ""},
      {"Arrive", 0, Y, ""},
  };
  return route;
}

std::vector<Sentence> DriveSentences() {
  std::vector<Sentence> sentences;
  for (const RouteStep& step : DriveRoute()) {
    Sentence sentence;
    for (const std::string& name : StepSentence(step)) {
      const int k = PromptPosition(name);
      // PromptPosition gives 0 for a name it does not know; a misspelt route entry stops here,
      // before its position is used as an index.
      if (k == 0) throw std::logic_error("the route names no prompt " + name);
      sentence.prompts.push_back(k);
    }
    // An empty sentence would still earn a pause in PlanRoute, since nothing in it is missing.
    if (!sentence.prompts.empty()) sentences.push_back(std::move(sentence));
  }
  return sentences;
}

std::string PromptName(int position) { return ChangeFileExt(OggName(position), ""); }

std::string SentenceNames(const Sentence& sentence) {
  std::string text;
  for (const int k : sentence.prompts) text += (text.empty() ? "" : " ") + PromptName(k);
  return text;
}

std::string SentenceWords(const Sentence& sentence, VoiceLanguage language) {
  std::string text;
  for (const int k : sentence.prompts) text += (text.empty() ? "" : " ") + PromptPhrase(language, k);
  return text;
}
