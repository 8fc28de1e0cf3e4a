#pragma once

// The PostScript calculator of type 4 functions: a parsed program and a run on a stack of
// numbers. It never fails: missing operands are 0, unknown operators are skipped, division by
// zero gives 0.

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace quorl {

struct PSItem {
    enum class Kind { number, op, proc };
    Kind kind = Kind::number;
    double number = 0;
    QString op;
    int code = -1;  // the operator resolved at parse time
    // Shared so that copies of a parsed program (kept by functions and colour spaces) are cheap.
    std::shared_ptr<const std::vector<PSItem>> proc;

    // Braces nested deeper than this are parsed as empty procedures.
    static constexpr int maxNesting = 64;
    // The operand stack never grows past this ("copy" and pushes beyond it do nothing).
    static constexpr size_t maxStack = 1000;

    static std::vector<PSItem> parse(const QString &text);
    static void run(const std::vector<PSItem> &items, std::vector<double> &stack);
};

}  // namespace quorl
