#!/bin/bash
# The check of commands and hints by name (check-commands.sh) against two small trees of its own:
# each case is one source file; the check must name the line of every "fail" case of the first
# tree, and pass the second, which holds the "pass" cases. Usage: check-commands-cases.sh CHECK_SCRIPT
set -u
check=${1:?usage: check-commands-cases.sh CHECK_SCRIPT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# expect (fail|pass), the source text, the line the check is to name (fail only).
cases=(
    "fail|OnCommand(32898, [this] { OnList(); });|OnCommand(32898"
    "fail|    for (UINT id : {32809u, 32816u, 32817u, 32818u})\n        OnUpdate(id, [this](CCmdUI* ui) { ui->Enable(); });|{32809u"
    "fail|    for (UINT id : {32927u, 32928u}) {\n        UI()->Reset();\n        s->OnFilter(id);\n    }|{32927u"
    "fail|    for (UINT id : { 9001u }) OnCommand(id, [] {});|{ 9001u"
    "fail|    ASSERT_TRUE(f->OnCmdMsg(32924, nullptr));|OnCmdMsg(32924"
    "fail|    Command(9001);|Command(9001)"
    "fail|    EXPECT_TRUE(Frame()->IsCommandEnabled(9001));|IsCommandEnabled(9001)"
    "fail|    doc->UpdateAllViews(nullptr, 10017);|10017"
    "fail|    GetDocument()->UpdateAllViews(nullptr,\n                                  10468, &row);|10468"
    "fail|    app->UpdateAllDocuments(\n        215);|215"
    "fail|    m_pSheet->OnDocumentHint(10468, nullptr);|10468"
    "fail|    FireHint(10010, this);|10010"
    "fail|    app->UpdateAllDocuments(215);|215"
    "fail|    if (hint == 10018)\n        Refresh();|hint == 10018"
    "fail|    switch (hint) {\n    case HINT_SAVE_CHANGES: {\n        Save();\n        break;\n    }\n    case 10009:\n        Show();\n    }|case 10009"
    "fail|    EXPECT_TRUE(view->hints.contains(10018));|contains(10018)"
    "fail|    EXPECT_EQ(r.hints, (QVector<int>{HINT_SAVE_CHANGES, 10005}));|10005"
    "fail|    switch (lHint) {\n    case HINT_SAVE_CHANGES:\n        break;\n    case 10009:\n        Show();\n    }|case 10009"
    "fail|    switch (static_cast<int>(m_nHint))\n    {\n    case (10010):\n        break;\n    }|case (10010)"
    "fail|    if (lHint != 10009)\n        return;|lHint != 10009"
    "fail|    static const UINT kSorts[] = {32809u, 32816u};\n    for (UINT id : kSorts)\n        OnUpdate(id, [](CCmdUI* ui) { ui->Enable(); });|kSorts[] = {32809u"
    "fail|    const UINT ids[] = {\n        ID_EDIT_FIND_ERRORS,\n        32927,\n    };\n    for (int i = 0; i < 2; ++i)\n        Command(ids[i]);|Command(ids[i])"
    "fail|    std::array<UINT, 2> kFilters{32927u, 32928u};\n    for (const UINT id : kFilters) {\n        s->OnFilter(id);\n    }|kFilters{32927u"
    "fail|    m_pFrame->SendMessage(WM_COMMAND, 32809);|WM_COMMAND, 32809"
    "fail|    PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(9001, 0), 0);|MAKEWPARAM(9001"
    "fail|    const UINT sent[] = {9001, 9002};\n    for (UINT id : sent)\n        SendMessage(WM_COMMAND, id);|sent[] = {9001"
    "pass|    const UINT kSorts[] = {ID_EDIT_FIND_ERRORS};\n    for (UINT id : kSorts)\n        OnUpdate(id, [](CCmdUI* ui) { ui->Enable(); });\n    const int widths[] = {120, 300};\n    for (int w : widths)\n        Resize(w);\n    SendMessage(WM_COMMAND, ID_EDIT_FIND_ERRORS);|"
    "pass|    for (UINT id : {ID_PREVIEW_LABELS, ID_PREVIEW_SHOP})\n        OnUpdate(id, [](CCmdUI* ui) { ui->Enable(); });|"
    "pass|    for (UINT id : {1347u, 1349u, 1351u})\n        EXPECT_TRUE(dlg.Control<QPushButton>(id)->isEnabled());\n    Command(ID_EDIT_PLATES);|"
    "pass|    GetDocument()->UpdateAllViews(nullptr,\n                                  HINT_SAVE_CHANGES, &row);\n    Resize(\n        300);|"
    "pass|    doc->UpdateAllViews(nullptr, HINT_SAVE_CHANGES);   // hint 10017 in a comment\n    switch (kind) {\n    case 10009:\n        break;\n    }|"
)

# The trees: one command-id header and a language file whose menu id it names.
for tree in "$work/fail" "$work/pass"; do
    mkdir -p "$tree/src" "$tree/resources"
    printf '#pragma once\n#include "KTypes.h"\nconstexpr UINT ID_EDIT_FIND_ERRORS = 32898;      // "&List errors"\n' > "$tree/src/TestCommandIds.h"
    printf '[Menu 101]\n0 = popup: &Edit\n0.0 = 32898: &List errors\n' > "$tree/resources/Kestrin_ENU.lng"
done
n=0
for c in "${cases[@]}"; do
    n=$((n + 1))
    expect=${c%%|*}
    rest=${c#*|}
    printf 'void Wire%s()\n{\n%b\n}\n' "$n" "${rest%|*}" > "$work/$expect/src/Case$n.cpp"
done

failed=0
out=$(bash "$check" "$work/fail" 2>&1)
if [[ $? == 0 ]]; then
    echo "The check passed a tree with bare numbers."
    failed=1
fi
n=0
for c in "${cases[@]}"; do
    n=$((n + 1))
    [[ ${c%%|*} == fail ]] || continue
    line=${c##*|}
    if ! grep -F "/Case$n.cpp:" <<<"$out" | grep -qF -- "$line"; then
        echo "case $n: the check did not name its line with \"$line\":"
        cat "$work/fail/src/Case$n.cpp"
        failed=1
    fi
done
if ! out=$(bash "$check" "$work/pass" 2>&1); then
    echo "The check refused a tree by name:"
    echo "$out"
    failed=1
fi
[[ $failed != 0 ]] && echo "What the check said of the first tree:" && bash "$check" "$work/fail" 2>&1
[[ $failed == 0 ]] && echo "All $n cases of the commands check hold."
exit $failed
