// The list splitter: the first byte chooses the options, the rest is the text; the tokens are
// read in every way the callers read them, and the path helpers take the text too.
#include "FuzzTarget.h"
#include "platform/PathHelpers.h"
#include "platform/Tokenizer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t options = data[0];
    const QString text = FuzzText(data + 1, size - 1);
    CTokenizer tok;
    tok.m_bMatchQuotes = options & 1;
    tok.m_bStripQuotes = options & 2;
    tok.m_bMatchBrackets = options & 4;
    tok.m_bStripBlanks = options & 8;
    tok.SetUpperCase(options & 16);
    tok.m_bJoinLines = !(options & 32);
    if (options & 64)
        tok.m_sComment = QStringLiteral("#");
    if (options & 128)
        tok.SetSeparators(QStringLiteral("\\n"));
    tok.SetText(text);
    tok.Tokenize();
    QString token;
    int count = 0;
    while (tok.GetNextToken(token))
        ++count;
    FUZZ_CHECK(count == tok.GetCount());
    for (const QString& t : tok.m_Tokens)
        FUZZ_CHECK(!tok.m_bJoinLines || !t.contains(u'~'));
    int pos = 0;
    CTokenizer reader;
    while (pos < text.size() && reader.ReadToken(text, pos, token))
        ;
    QString joined = text;
    std::vector<int> lineFeeds;
    JoinContinuedLines(joined, &lineFeeds);
    FUZZ_CHECK(joined.size() == text.size() && !joined.contains(u'~'));
    for (int lf : lineFeeds)
        FUZZ_CHECK(lf >= 0 && lf < text.size() && text[lf] == u'\n');
    GetFileNamePart(text);
    GetFileTitlePart(text);
    GetFileExtPart(text);
    GetDirectoryPart(text);
    return 0;
}
