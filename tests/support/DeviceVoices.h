// The descriptions of nine voices as a navigation device carries them in
// its voices folder: seven lines each, ended by LF. The codes are those the
// device's own voices use (UK English 0/110, US English 2/114, Australian
// English -1/203, the two downloadable Irish voices -1/-1, each with a
// picture data<N>.bmp beside it); names and labels are made up for the tests.
#pragma once

#include <QByteArray>
#include <QList>

struct DeviceVoice {
  int number;
  QByteArray vif;         // the file's bytes
  QByteArray label;       // as a reader shows it (UTF-8)
  QByteArray name;        // the voice name
  int gender;             // 1 female, 2 male
  int language;
  int flag;
  bool picture = false;   // a data<N>.bmp lies beside it
};

inline QList<DeviceVoice> DeviceVoices() {
  return {
      {4, "English(UK) - Tim\ndata04.chk\nTim\n2\n0\n110\n1\n", "English(UK) - Tim", "Tim", 2, 0, 110},
      {5, "English(UK) - Kate\ndata05.chk\nKate\n1\n0\n110\n1\n", "English(UK) - Kate", "Kate", 1, 0, 110},
      {6, "English(UK) - Bob\ndata06.chk\nBob\n2\n0\n110\n1\n", "English(UK) - Bob", "Bob", 2, 0, 110},
      {10, "English(US) - Sam\ndata10.chk\nSam\n2\n2\n114\n1\n", "English(US) - Sam", "Sam", 2, 2, 114},
      {11, "English(US) - Jill\ndata11.chk\nJill\n1\n2\n114\n1\n", "English(US) - Jill", "Jill", 1, 2, 114},
      {20, "English(AU) - Ken\ndata20.chk\nKen\n2\n-1\n203\n1\n", "English(AU) - Ken", "Ken", 2, -1, 203},
      {21, "English(AU) - Lyn\ndata21.chk\nLyn\n1\n-1\n203\n1\n", "English(AU) - Lyn", "Lyn", 1, -1, 203},
      // Accented label, written in code page 1252.
      {118, "English(IE) - Se\xe1n\ndata118.chk\nSe\xe1n\n2\n-1\n-1\n1\n", "English(IE) - Se\xc3\xa1n",
       "Se\xc3\xa1n", 2, -1, -1, true},
      {119, "English(IE) - Niamh\ndata119.chk\nNiamh\n1\n-1\n-1\n1\n", "English(IE) - Niamh", "Niamh", 1, -1, -1,
       true},
  };
}
