// quenbar-cli: scriptable access to BIG archives.

#include "cli/cli.h"

#include <QLoggingCategory>

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return quenbar_cli::run(args);
}
