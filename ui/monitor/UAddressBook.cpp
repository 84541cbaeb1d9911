/*
 * Parses and checks contact lines, keeps them as a sorted book, and works out the SMS and e-mail
 * recipients for the rows chosen from it. Confirm and Load both fill the book through Assign,
 * which sorts the lines and lets SplitAddressLine cut each into fields. Confirm throws on the
 * first bad line, while Load keeps malformed entries and reports them, so Recipients tests the
 * fields again before using them. Rows refer to contacts by name and are resolved through IndexOf
 * at each use. Code that replaces the book must therefore also clear the row names that no longer
 * resolve, as Confirm and Load do.
 */
#include "ui/monitor/UAddressBook.h"

#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UText.h"

#include <algorithm>
#include <cstring>

// A const pointer at namespace scope would be private to this file; the extern declaration in the
// included header is what makes it visible to others.
const char* const AddressesSection = "Addresses";

namespace {

bool Separator(char C) {
    return C == '\t' || C == ' ' || C == ',' || C == ';';
}

bool Digit(char C) {
    return C >= '0' && C <= '9';
}

bool Letter(char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}

// The test for 0 is needed because strchr also finds the terminating null of its string, so a null
// character would otherwise pass as an atom character.
bool AtomCharacter(char C) {
    return Letter(C) || Digit(C) || (C != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", C));
}

} // namespace

// Walks the labels from dot to dot, each 1 to 63 characters long. One label without a dot is
// enough, so "localhost" passes. "a..b" and "a." fail because a label of length zero has end ==
// start; for "a." the last search starts at the end of the text and finds nothing, giving 2 == 2.
bool WellFormedDomainName(const std::string& Domain) {
    if (Domain.empty() || Domain.size() > 253) return false;
    size_t start = 0;
    while (true) {
        size_t end = Domain.find('.', start);
        if (end == std::string::npos) end = Domain.size();
        if (end == start || end - start > 63) return false;
        for (size_t i = start; i < end; ++i)
            if (!Letter(Domain[i]) && !Digit(Domain[i]) && Domain[i] != '-') return false;
        if (Domain[start] == '-' || Domain[end - 1] == '-') return false;
        if (end == Domain.size()) return true;
        start = end + 1;
    }
}

namespace {

std::string JoinList(const std::vector<std::string>& Items) {
    std::string joined;
    for (const std::string& item : Items) joined += (joined.empty() ? "" : ", ") + item;
    return joined;
}

std::string LineFailure(size_t Number, const std::string& Line, const std::string& What) {
    return "Address book line " + IntToStr(static_cast<int64_t>(Number)) + " \"" + Line +
           "\": " + What;
}

} // namespace

// Quotes group text but do not end a field: ab"c d"e gives the one field "abc de", and "Lee,
// Ann";123 gives "Lee, Ann" and "123". A pair of quotes standing alone gives an empty field,
// whereas a run of separators gives none. A line of separators only returns an empty vector, so
// callers must check the size before indexing.
std::vector<std::string> SplitAddressLine(const std::string& Line) {
    std::vector<std::string> fields;
    size_t i = 0;
    const size_t n = Line.size();
    while (true) {
        while (i < n && Separator(Line[i])) ++i;
        if (i >= n) break;
        std::string field;
        while (i < n && !Separator(Line[i])) {
            if (Line[i] != '"') {
                field += Line[i++];
                continue;
            }
            // A quoted part runs to the next lone quote; "" inside it stands for one quote.
            ++i;
            // Without a closing quote this loop takes the rest of the line, separators included,
            // into the field.
            while (i < n) {
                if (Line[i] == '"') {
                    if (i + 1 < n && Line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += Line[i++];
            }
        }
        fields.push_back(field);
    }
    return fields;
}

// The plus sign is not counted: "+49123" has start 1 and 5 digits. Empty text and a lone "+" both
// come to 0 digits and fail the lower limit.
bool WellFormedPhoneNumber(const std::string& Text) {
    const size_t start = !Text.empty() && Text[0] == '+' ? 1 : 0;
    const size_t digits = Text.size() - start;
    if (digits < 3 || digits > 20) return false;
    return std::all_of(Text.begin() + static_cast<std::ptrdiff_t>(start), Text.end(), Digit);
}

// Splits at the first "@"; a second one lands in the domain part, which rejects it. Since at
// equals the length of the local part, testing it for 0 first is also what makes front() and
// back() valid below.
bool WellFormedEmailAddress(const std::string& Text) {
    const size_t at = Text.find('@');
    if (at == std::string::npos || at == 0 || at > 64 || Text.size() > 254) return false;
    const std::string local = Text.substr(0, at);
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string::npos)
        return false;
    for (char c : local)
        if (!AtomCharacter(c) && c != '.') return false;
    return WellFormedDomainName(Text.substr(at + 1));
}

// Lower-cased copies serve only for comparing; the lines keep their own spelling. Stability keeps
// the order the same when a saved book is sorted again on loading.
void SortAddressLines(std::vector<std::string>& Lines) {
    std::stable_sort(Lines.begin(), Lines.end(), [](const std::string& A, const std::string& B) {
        return LowerCase(A) < LowerCase(B);
    });
}

// An empty PhoneProblem also proves that field 1 exists, so the index is valid. Email relies on
// EmailProblem in the same way for field 2.
std::string TContact::Phone() const {
    return PhoneProblem().empty() ? Fields[1] : std::string();
}

std::string TContact::Email() const {
    return EmailProblem().empty() ? Fields[2] : std::string();
}

std::string TContact::PhoneProblem() const {
    if (Fields.size() < 2) return "no phone number";
    if (!WellFormedPhoneNumber(Fields[1])) return "\"" + Fields[1] + "\" is not a phone number";
    return "";
}

std::string TContact::EmailProblem() const {
    if (Fields.size() < 3) return "no e-mail address";
    if (!WellFormedEmailAddress(Fields[2])) return "\"" + Fields[2] + "\" is not an e-mail address";
    return "";
}

std::string TRecipients::All() const {
    if (SMSAddress.empty()) return EmailAddress;
    if (EmailAddress.empty()) return SMSAddress;
    return SMSAddress + ", " + EmailAddress;
}

std::vector<std::string> TAddressBook::Lines() const {
    std::vector<std::string> lines;
    for (const TContact& contact : FContacts) lines.push_back(contact.Line);
    return lines;
}

std::vector<std::string> TAddressBook::Names() const {
    std::vector<std::string> names;
    for (const TContact& contact : FContacts) names.push_back(contact.Name());
    return names;
}

// An empty name means an unset row, so it must not match an entry whose own name is empty. The
// comparison is case-sensitive, and with a repeated name the first entry in sorted order wins.
int TAddressBook::IndexOf(const std::string& Name) const {
    if (Name.empty()) return -1;
    for (size_t i = 0; i < FContacts.size(); ++i)
        if (FContacts[i].Name() == Name) return static_cast<int>(i);
    return -1;
}

// Leaves FChoices alone, so row names may point at nobody until the caller clears them.
void TAddressBook::Assign(std::vector<std::string> Lines) {
    SortAddressLines(Lines);
    FContacts.clear();
    for (std::string& line : Lines) FContacts.push_back({line, SplitAddressLine(line)});
}

// Checks every line into a local list before touching the book, which is why a throw leaves both
// book and rows as they were.
void TAddressBook::Confirm(const std::vector<std::string>& Lines) {
    std::vector<std::string> kept;
    std::vector<std::string> names;
    for (size_t i = 0; i < Lines.size(); ++i) {
        const std::string line = Trim(Lines[i]);
        if (line.empty()) continue;
        const std::vector<std::string> fields = SplitAddressLine(line);
        if (fields.size() < 3)
            throw EVesquinError(LineFailure(
                i + 1, line, "a contact needs a name, a phone number and an e-mail address."));
        if (!WellFormedPhoneNumber(fields[1]))
            throw EVesquinError(
                LineFailure(i + 1, line, "\"" + fields[1] + "\" is not a phone number."));
        if (!WellFormedEmailAddress(fields[2]))
            throw EVesquinError(
                LineFailure(i + 1, line, "\"" + fields[2] + "\" is not an e-mail address."));
        if (std::find(names.begin(), names.end(), fields[0]) != names.end())
            throw EVesquinError(
                LineFailure(i + 1, line, "the name \"" + fields[0] + "\" is used twice."));
        names.push_back(fields[0]);
        kept.push_back(line);
    }
    Assign(std::move(kept));
    // Runs after Assign so that names are looked up in the new book. Only the name is cleared; the
    // row's SMS and Email ticks stay.
    for (TContactChoice& choice : FChoices)
        if (IndexOf(choice.Name) < 0) choice.Name.clear();
}

// A Row outside the array, negative ones included, makes at() throw std::out_of_range, unlike a
// ContactIndex outside the book, which just empties the row.
void TAddressBook::Choose(int Row, int ContactIndex) {
    const bool inside = ContactIndex >= 0 && ContactIndex < static_cast<int>(FContacts.size());
    FChoices.at(static_cast<size_t>(Row)).Name = inside ? FContacts[ContactIndex].Name() : "";
}

void TAddressBook::SetSMS(int Row, bool Value) {
    FChoices.at(static_cast<size_t>(Row)).SMS = Value;
}

void TAddressBook::SetEmail(int Row, bool Value) {
    FChoices.at(static_cast<size_t>(Row)).Email = Value;
}

int TAddressBook::ChosenIndex(int Row) const {
    return IndexOf(FChoices.at(static_cast<size_t>(Row)).Name);
}

void TAddressBook::ClearChoices() {
    FChoices = {};
}

TRecipients TAddressBook::Recipients(const std::string& GatewayDomain) const {
    TRecipients recipients;
    std::vector<std::string> sms, email;
    for (int row = 0; row < ContactRowCount; ++row) {
        const int index = ChosenIndex(row);
        // A row without a contact adds nothing, not even to Skipped, although its boxes may be
        // ticked.
        if (index < 0) continue;
        const TContact& contact = FContacts[static_cast<size_t>(index)];
        const TContactChoice& choice = FChoices[static_cast<size_t>(row)];
        recipients.Hints[static_cast<size_t>(row)] = contact.Line;
        // An SMS needs a gateway as well as a number; a malformed field sends nothing rather
        // than something the SMTP server would take for a command, and says so.
        if (choice.SMS) {
            std::string why = contact.PhoneProblem();
            if (why.empty() && GatewayDomain.empty()) why = "no SMS gateway is set";
            if (why.empty() && !WellFormedDomainName(GatewayDomain))
                why = "\"" + GatewayDomain + "\" is not a gateway domain";
            if (why.empty())
                sms.push_back(contact.Phone() + "@" + GatewayDomain);
            else
                recipients.Skipped.push_back("SMS to " + contact.Name() + " (" + why + ")");
        }
        if (choice.Email) {
            const std::string why = contact.EmailProblem();
            if (why.empty())
                email.push_back(contact.Email());
            else
                recipients.Skipped.push_back("e-mail to " + contact.Name() + " (" + why + ")");
        }
    }
    recipients.SMSAddress = JoinList(sms);
    recipients.EmailAddress = JoinList(email);
    return recipients;
}

std::vector<std::string> TAddressBook::Problems() const {
    std::vector<std::string> problems;
    std::vector<std::string> names;
    for (const TContact& contact : FContacts) {
        const std::string entry = "Address book entry \"" + contact.Line + "\": ";
        const std::string name = contact.Name();
        // IndexOf stops at the first entry of a name, so a later one can never be reached. Its
        // phone and e-mail are not examined, as they have no effect.
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            problems.push_back(entry + "the name \"" + name +
                               "\" is used twice; this entry cannot be chosen.");
            continue;
        }
        names.push_back(name);
        if (const std::string why = contact.PhoneProblem(); !why.empty())
            problems.push_back(entry + why + "; no SMS can go to " + name + ".");
        if (const std::string why = contact.EmailProblem(); !why.empty())
            problems.push_back(entry + why + "; no e-mail can go to " + name + ".");
    }
    return problems;
}

std::vector<std::string> TAddressBook::Load(const TMemIniFile& Ini) {
    std::vector<std::string> lines;
    // Reading stops at the first missing number, so entries after a gap are not seen; a blank
    // value is skipped without ending the loop.
    for (int i = 0; Ini.ValueExists(AddressesSection, "Addressbook" + IntToStr(i)); ++i) {
        const std::string line = Ini.ReadString(AddressesSection, "Addressbook" + IntToStr(i), "");
        if (!Trim(line).empty()) lines.push_back(line);
    }
    Assign(std::move(lines));
    // Needs the book already assigned, as do the row lookups below.
    std::vector<std::string> problems = Problems();
    for (int row = 0; row < ContactRowCount; ++row) {
        const std::string n = IntToStr(row);
        const std::string where = "contact row " + IntToStr(row + 1);
        TContactChoice& choice = FChoices[static_cast<size_t>(row)];
        choice = {};
        if (Ini.ValueExists(AddressesSection, "Contact" + n)) {
            choice.Name = Ini.ReadString(AddressesSection, "Contact" + n, "");
            // A stored empty name is a row deliberately left without a contact and gives no
            // message. The message is built here because the name is cleared further down.
            if (!choice.Name.empty() && IndexOf(choice.Name) < 0)
                problems.push_back("Address book: \"" + choice.Name + "\", chosen in " + where +
                                   ", is not in the book; the row is left empty.");
        } else {
            // Positions count from 0 in the sorted book, but the message counts from 1: index 5 in
            // a book of three is reported as entry 6. A missing key reads as -1 and selects nobody
            // without a message.
            const int index = Ini.ReadInteger(AddressesSection, "Combo" + n, -1);
            Choose(row, index);
            if (index >= static_cast<int>(FContacts.size()))
                problems.push_back("Address book: entry " + IntToStr(index + 1) + ", chosen in " +
                                   where + ", is not in the book; the row is left empty.");
        }
        if (IndexOf(choice.Name) < 0) choice.Name.clear();
        choice.SMS = Ini.ReadBool(AddressesSection, "SMS" + n, false);
        choice.Email = Ini.ReadBool(AddressesSection, "Email" + n, false);
    }
    return problems;
}

void TAddressBook::Save(TMemIniFile& Ini) const {
    // Erasing first removes leftovers of a longer book: after shrinking from five entries to
    // three, the old Addressbook3 and Addressbook4 would otherwise be read back by Load.
    Ini.EraseSection(AddressesSection);
    for (size_t i = 0; i < FContacts.size(); ++i)
        Ini.WriteString(AddressesSection, "Addressbook" + IntToStr(static_cast<int64_t>(i)),
                        FContacts[i].Line);
    for (int row = 0; row < ContactRowCount; ++row) {
        const std::string n = IntToStr(row);
        const TContactChoice& choice = FChoices[static_cast<size_t>(row)];
        Ini.WriteInteger(AddressesSection, "Combo" + n, ChosenIndex(row));
        // Written even when empty, because Load tests whether this key exists to decide between
        // name and position.
        Ini.WriteString(AddressesSection, "Contact" + n, choice.Name);
        Ini.WriteBool(AddressesSection, "SMS" + n, choice.SMS);
        Ini.WriteBool(AddressesSection, "Email" + n, choice.Email);
    }
}
