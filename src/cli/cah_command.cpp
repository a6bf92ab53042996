// quenbar-cli cah FILE: a create-a-hero file as one JSON object.

#include "cli/commands.h"

#include "cah/custom_hero.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cstdio>

namespace {

// One JSON value on one line. Qt's object type sorts its keys; the record
// reads better in file order, so the object itself is put together by hand.
QByteArray json(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray json(const QJsonArray &value)
{
    return QJsonDocument(value).toJson(QJsonDocument::Compact);
}

} // namespace

int cah_command(const QStringList &args)
{
    if (args.size() != 1)
        throw ValueError(QStringLiteral("usage: quenbar-cli cah FILE"));
    const QString path = args.first();
    const QByteArray data = read_input_file(path);
    // Every hero file starts with its marker; anything else would read as an
    // empty hero.
    if (!data.startsWith("ALAE2STR"))
        throw FormatError(QStringLiteral("'%1' is not a create-a-hero file (no ALAE2STR marker)").arg(path));

    const CustomHero hero(data);

    QJsonArray powers;
    for (const CustomHero::Power &power : hero.powers)
        powers.append(QJsonArray{power.name, power.level, power.button_index});
    QJsonArray blings;
    for (const CustomHero::Bling &bling : hero.blings)
        blings.append(QJsonArray{bling.name, bling.index});

    const QList<std::pair<const char *, QByteArray>> fields = {
        {"alae2str", json(hero.alae2str)},
        // Raw bytes, as hex text ("" when the data ended before it).
        {"blank", json(QString::fromLatin1(hero.blank.toHex()))},
        {"header1", json(hero.header1)},
        {"header2", json(hero.header2)},
        {"version", json(hero.version)},
        {"name_size", json(hero.name_size)},
        {"name", json(hero.name)},
        {"class_index", json(hero.class_index)},
        {"sub_class_index", json(hero.sub_class_index)},
        {"reserved1", json(hero.reserved1)},
        {"reserved2", json(hero.reserved2)},
        {"color1", json(hero.color1)},
        {"color2", json(hero.color2)},
        {"color3", json(hero.color3)},
        {"powers", json(powers)},
        {"bling_number", json(hero.bling_number)},
        {"blings", json(blings)},
        {"something_length", json(hero.something_length)},
        {"the_something", json(hero.the_something)},
        {"is_system", json(hero.is_system)},
        {"checksum_ok", json(hero.checksum_ok())},
    };

    QByteArray out = "{\n";
    for (qsizetype i = 0; i < fields.size(); ++i) {
        out += "  \"";
        out += fields[i].first;
        out += "\": ";
        out += fields[i].second;
        out += i + 1 < fields.size() ? ",\n" : "\n";
    }
    out += "}\n";
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    return 0;
}
