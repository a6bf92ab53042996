#include "w3d_tab.h"

#include "model/common/structs/data_context.h"
#include "model/w3d/import_w3d.h"
#include "tabs/gl_widget.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

void W3DTab::generate_layout()
{
    // Load first: a file the reader refuses leaves this tab without a layout,
    // and the row never takes it.
    model::DataContext context;
    model::load_file(context, QByteArrayView(data));

    auto *layout = new QVBoxLayout(this);
    gl_widget = new GLWidget(this, std::move(context));
    layout->addWidget(gl_widget, 1);

    auto *bar = new QHBoxLayout();
    auto *zoom_in = new QPushButton(QStringLiteral("Zoom In"), this);
    connect(zoom_in, &QPushButton::clicked, this, &W3DTab::_zoom_in);
    bar->addWidget(zoom_in);
    auto *zoom_out = new QPushButton(QStringLiteral("Zoom Out"), this);
    connect(zoom_out, &QPushButton::clicked, this, &W3DTab::_zoom_out);
    bar->addWidget(zoom_out);

    auto *direction = new QComboBox(this);
    direction->addItems({QStringLiteral("Front"), QStringLiteral("Back"), QStringLiteral("Left"),
                         QStringLiteral("Right"), QStringLiteral("Top"), QStringLiteral("Bottom")});
    connect(direction, &QComboBox::currentTextChanged, this,
            [this](const QString &text) { gl_widget->set_camera_preset(text.toLower()); });
    bar->addWidget(direction);

    light_combo = new QComboBox(this);
    light_combo->addItems({QStringLiteral("Default"), QStringLiteral("Bright"), QStringLiteral("Moody"),
                           QStringLiteral("Top Light"), QStringLiteral("Side Light")});
    connect(light_combo, &QComboBox::currentIndexChanged, this, &W3DTab::_change_lighting);
    bar->addWidget(light_combo);

    auto *reset_light = new QPushButton(QStringLiteral("Reset Light"), this);
    connect(reset_light, &QPushButton::clicked, this, &W3DTab::_reset_light);
    bar->addWidget(reset_light);
    auto *reset_camera = new QPushButton(QStringLiteral("Reset Camera"), this);
    connect(reset_camera, &QPushButton::clicked, this, [this] { gl_widget->reset_camera(); });
    bar->addWidget(reset_camera);
    layout->addLayout(bar);
}

void W3DTab::_zoom_in()
{
    gl_widget->zoom_in();
}

void W3DTab::_zoom_out()
{
    gl_widget->zoom_out();
}

void W3DTab::_change_lighting(int)
{
    gl_widget->set_lighting(light_combo->currentText());
}

void W3DTab::_reset_light()
{
    light_combo->setCurrentIndex(0);
    gl_widget->set_lighting(QStringLiteral("Default"));
}
