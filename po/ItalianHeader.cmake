# The Italian catalogue: the template with each text as its own translation
# (INPUT, from msgen), given a header of its own in place of the template's.
file(READ "${INPUT}" text)
string(FIND "${text}" "\n\n" end)
string(SUBSTRING "${text}" ${end} -1 entries)
file(WRITE "${OUTPUT}" [[# Italian texts of Parlanda: the texts of the sources themselves.
msgid ""
msgstr ""
"Project-Id-Version: parlanda\n"
"PO-Revision-Date: 2026-01-01 00:00+0000\n"
"Last-Translator: Gruppo Parlanda <errori@parlanda.example.org>\n"
"Language-Team: Italian\n"
"Language: it\n"
"MIME-Version: 1.0\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Content-Transfer-Encoding: 8bit\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"]] "${entries}")
