// The description of a voice pack (data<N>.vif), as navigation devices read
// it beside the pack: seven lines, each ended by LF, in code page 1252.
//
//   English(UK) - Tim    the label the device lists
//   data04.chk           the pack's file name
//   Tim                  the voice name
//   2                    the gender: 1 female, 2 male
//   0                    a language code (the devices' own voices: 0 UK,
//                        2 US, -1 Australian and Irish English)
//   110                  a flag code (110 UK, 114 US, 203 Australian,
//                        -1 Irish)
//   1                    the description's version
//
// Earlier versions of this program wrote the last five lines alone; readers
// take both forms.
#pragma once

#include <string>
#include <string_view>

namespace oggtools {

// Readers look at no more than this many bytes of a description: the lines
// are short, and a file of any size must not fill the memory or the screen.
inline constexpr std::size_t kDescriptionReadLimit = 4096;

// The gender and the two codes written when nothing else is asked for; -1
// and -1 are the codes of the devices' downloadable voices.
inline constexpr int kDefaultGender = 1;
inline constexpr int kDefaultCode = -1;
// The range of the two codes.
inline constexpr int kLowestCode = -1;
inline constexpr int kHighestCode = 65535;

// What a description says. Text is UTF-8.
struct VoiceDescription {
  std::string label;     // what the device lists; written as the voice name when empty
  std::string packName;  // data<N>.chk
  std::string voiceName;
  int gender = kDefaultGender;
  int language = kDefaultCode;
  int flag = kDefaultCode;
};

// The seven lines of `description` in code page 1252. Characters the code
// page cannot hold, and control characters, become '?'.
std::string DescriptionText(const VoiceDescription& description);

// A description as read from a file.
struct DescriptionRead {
  bool readable = false;
  std::string error;  // why it is not readable
  int lines = 0;      // the form: 7, or 5 for the older one
  // The text as it may be shown: UTF-8, control characters as '?'. For the
  // five-line form the label is the voice name and packName is empty.
  VoiceDescription description;
};

// Reads the bytes of a description, of either form. Lines may end in CR LF;
// the version line may be missing; whatever follows the seventh (or fifth)
// line is not looked at. The form is told by the second line: a number (the
// gender) in the five-line form, the pack's file name in the seven-line one.
DescriptionRead ReadDescription(std::string_view bytes);

// The description `bytes` with `label` (UTF-8) as its label, in the
// seven-line form: a five-line description gets the label and `packName` in
// front of its lines; a seven-line one keeps every line but the first. The
// lines kept keep their bytes (their line ends become LF, the version line
// reads 1). False, with the reason in `error`, when `bytes` is not a readable
// description.
bool RelabelDescription(std::string& bytes, std::string_view label, std::string_view packName,
                        std::string& error);

}  // namespace oggtools
