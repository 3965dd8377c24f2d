// Sentences as a navigator joins prompts, and the fixed route of the test
// drive. A sentence is a list of prompt positions (1 to 59) played back to
// back with nothing between them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VoiceLanguage.h"

enum class DistanceUnit { Meters, Yards };

// The distances a voice can say, in its unit.
inline constexpr int kSpokenDistances[] = {50, 80, 100, 200, 300, 400, 500, 600, 700, 800};
// Farther than this only the "more ahead" prompt is said, where there is one.
inline constexpr int kFarthestSpoken = 800;
// Nearer than this the manoeuvre itself is said.
inline constexpr int kNearestSpoken = 50;

// The spoken distance nearest to `distance` (50 to 800); the lower one of two
// equally near.
int NearestSpokenDistance(int distance);

// The "more ahead" prompt of a manoeuvre (TurnLeft gives AhLeftTurn, MwExit
// gives AhExit); nullopt for a manoeuvre without one. Manoeuvres are named by
// their prompt, as the table spells it without extension.
std::optional<std::string_view> AheadPrompt(std::string_view manoeuvre);

// What is said of `manoeuvre` at `distance` (in `unit`): above 800 its "more
// ahead" prompt or nothing; from 800 down to 50 After, the nearest spoken
// distance, the unit and the manoeuvre; nearer, the manoeuvre alone. Prompt
// names, in order.
std::vector<std::string> Announce(std::string_view manoeuvre, int distance, DistanceUnit unit);

// One step of a route: a manoeuvre at a distance, optionally followed closely
// by a second one ("... Then <second>").
struct RouteStep {
  std::string_view manoeuvre;
  int distance = 0;
  DistanceUnit unit = DistanceUnit::Meters;
  std::string_view then;  // empty: none
};

// The sentence of a step, as prompt names: the first manoeuvre announced at
// its distance, then "Then" and the second manoeuvre alone.
std::vector<std::string> StepSentence(const RouteStep& step);

// The test drive's route: its steps, in the order they are driven.
const std::vector<RouteStep>& DriveRoute();

struct Sentence {
  std::vector<int> prompts;  // positions, 1 to 59
};

// The route's sentences as positions (steps that say nothing left out).
std::vector<Sentence> DriveSentences();

// "After 200 Meters TurnLeft".
std::string SentenceNames(const Sentence& sentence);
// The words the prompts say in `language`, joined: "dopo duecento metri
// svolta a sinistra".
std::string SentenceWords(const Sentence& sentence, VoiceLanguage language = VoiceLanguage::Italian);
// A prompt's name as the table spells it, without extension: "After", "200".
std::string PromptName(int position);
