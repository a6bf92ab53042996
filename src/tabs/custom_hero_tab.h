#pragma once
// A create-a-hero file shown as a form: the hero's name, its three colours,
// its powers and its blings. Saving rebuilds the file from the form; every
// other field of the file is carried through as it was read.

#include "tabs/generic_tab.h"
#include "cah/custom_hero.h"

#include <array>
#include <optional>

class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTableWidget;

class CustomHeroTab : public GenericTab {
    Q_OBJECT
public:
    using GenericTab::GenericTab;

    // The form, or the read error's report in its place. Edit tabs warn once.
    void generate_layout() override;
    // The form, read-only.
    void generate_preview() override;
    // The "Warning" box, the first time only.
    void show_edit_warning();
    // Rebuilds the file from the form (or takes the external copy back) and
    // stores it. A failure raises and changes nothing.
    void save() override;

    // Asks the colour dialog for colour `index` (0 to 2) and puts the picked
    // colour's number in its field, keeping the number's top byte.
    void pick_color(int index);

    // Makes every editing widget in `layout` and its nested layouts read-only.
    static void set_layout_read_only(QLayout *layout);

    bool warned_about_editing = false;
    // Absent when the file could not be read.
    std::optional<CustomHero> hero;

    QLineEdit *name_edit = nullptr;
    QLineEdit *color1_edit = nullptr;
    QLineEdit *color2_edit = nullptr;
    QLineEdit *color3_edit = nullptr;
    // Beside each colour field: a swatch that opens the colour dialog, and
    // the colour as #RRGGBB.
    std::array<QPushButton *, 3> color_swatches{};
    std::array<QLabel *, 3> color_names{};
    QTableWidget *powers_table = nullptr;
    QTableWidget *blings_table = nullptr;
    QPushButton *save_button = nullptr;
    // Shows the read error's report when there is no form.
    QLabel *error_label = nullptr;

private:
    void _save_external();
    void _save_form();
    CustomHero _hero_from_form() const;
    QLineEdit *_color_edit(int index) const;
    // Updates the swatch and the #RRGGBB text from the field's number.
    void _show_color(int index);

    // Why the file could not be read, for a save that has nothing to rebuild.
    QString m_read_error;
};
