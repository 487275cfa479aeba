// The four pages of the options window: every control with its caption,
// default, hint and access key. Geometry follows the window's design.

#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>

#include "options/Stats.h"

namespace lexidrift {

namespace {

// Hints belong to every control that has one; only some show them as tooltips.
enum TTip { NoTip, Tip };

void SetHint(QWidget* control, const char* hint, TTip tip) {
    control->setProperty("hint", QString::fromUtf8(hint));
    if (tip == Tip) control->setToolTip(QString::fromUtf8(hint));
}

template <class T>
T* Named(T* control, const char* name, int left, int top, int width, int height) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

QLabel* Heading(QWidget* parent, const char* name, const char* caption, int left, int top, int width) {
    auto* label = Named(new QLabel(QString::fromUtf8(caption), parent), name, left, top, width, 16);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return label;
}

// A label whose access key moves the focus to `focus`. A caption with an
// access key but no control to focus still shows its underline; the key
// then leads nowhere, which a label that is its own buddy achieves.
QLabel* Caption(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
                QWidget* focus) {
    auto* label = Named(new QLabel(QString::fromUtf8(caption), parent), name, left, top, width, 16);
    if (focus)
        label->setBuddy(focus);
    else if (QString::fromUtf8(caption).contains(QLatin1Char('&')))
        label->setBuddy(label);
    return label;
}

QRadioButton* Radio(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
                    const char* hint, bool checked = false) {
    auto* radio = Named(new QRadioButton(QString::fromUtf8(caption), parent), name, left, top, width, 17);
    radio->setChecked(checked);
    if (hint) SetHint(radio, hint, Tip);
    return radio;
}

}  // namespace

QLineEdit* TStatsForm::MakeEdit(QWidget* parent, TSettingEdit edit, int left, int top, int width) {
    auto* control = Named(new QLineEdit(parent), SettingEditName(edit), left, top, width, 21);
    control->setText(QString::fromStdString(SettingText(FSettings, edit)));
    FEdits[static_cast<int>(edit)] = control;
    return control;
}

void TStatsForm::BuildStatisticsPage() {
    QWidget* page = PStatistics;
    Label11 = Heading(page, "Label11", "Statistics Retrieval", 0, 4, 285);
    GroupBox1 = Named(new QGroupBox(QStringLiteral("Parameter to Vary"), page), "GroupBox1", 8, 24, 269, 116);
    CAverageOnly = Radio(GroupBox1, "CAverageOnly", "Average Activity", 10, 18, 240,
                         "Averages agent activity over several iterations.", true);
    CAgentPop = Radio(GroupBox1, "CAgentPop", "Agent Population", 10, 36, 240, "Varies the agent population");
    CSearchSize = Radio(GroupBox1, "CSearchSize", "Search Space", 10, 54, 240, "Varies the size of the search space.");
    CModelSize = Radio(GroupBox1, "CModelSize", "Model Size", 10, 72, 240, "Varies the model size");
    CModelInstantiation = Radio(GroupBox1, "CModelInstantiation", "Model Instantiation", 10, 90, 240,
                                "Varies the model instantiation");

    auto* maxIterations = MakeEdit(page, TSettingEdit::EMaxIterations, 200, 146, 73);
    Label6 = Caption(page, "Label6", "&Maximum Iterations to test to", 8, 149, 188, maxIterations);
    SetHint(Label6, "For evry search this number of iterations is tested to", Tip);
    auto* trials = MakeEdit(page, TSettingEdit::ETrials, 200, 174, 73);
    Label7 = Caption(page, "Label7", "&Trials to average over", 8, 177, 188, trials);
    SetHint(Label7, "Defines the number of searches over which to average convergence results", Tip);

    BDrawGraph = Named(new QPushButton(QStringLiteral("Draw Me a &Graph!"), page), "BDrawGraph", 4, 204, 277, 40);
    BDrawGraph->setIcon(BDrawGraph->style()->standardIcon(QStyle::SP_DialogApplyButton));
    SetHint(BDrawGraph, "Creates a graph of the currently selected parameters", Tip);
}

void TStatsForm::BuildNetworkPage() {
    QWidget* page = PNetwork;
    // Left column: network kind, population, context sensitivity, recruitment.
    CFullNetwork = Radio(page, "CFullNetwork", "Fully Connected", 8, 8, 137,
                         "Creates a fully interconnected SDN - each agent can communicate with all others.", true);
    auto* population = MakeEdit(page, TSettingEdit::EPopulation, 8, 48, 121);
    SetHint(population, "Sets the population of agents in the network", NoTip);
    Label18 = Caption(page, "Label18", "&Population", 8, 30, 121, nullptr);

    Panel2 = Named(new QFrame(page), "Panel2", 8, 76, 137, 84);
    Panel2->setFrameShape(QFrame::StyledPanel);
    Label19 = Heading(Panel2, "Label19", "Context Sensitivity", 0, 2, 137);
    CNoContext = Radio(Panel2, "CNoContext", "None", 6, 20, 128, "Active agents do not check other agents.", true);
    CContextFree = Radio(Panel2, "CContextFree", "Context Free", 6, 39, 128,
                         "Active agents become inactive if they randomly select another active agent.");
    CContextSensitive =
        Radio(Panel2, "CContextSensitive", "Context Sensitive", 6, 58, 128,
              "Active agents become inactive if they randomly select another active agent with the same mapping.");

    Panel3 = Named(new QFrame(page), "Panel3", 8, 164, 137, 84);
    Panel3->setFrameShape(QFrame::StyledPanel);
    Label23 = Heading(Panel3, "Label23", "Recruitment Type", 0, 2, 137);
    CDiffusion = Radio(Panel3, "CDiffusion", "Passive Diffusion", 6, 20, 128,
                       "Normal diffusion operation: inactive agents contact other agents and hypotheses are passed "
                       "if the contacted agents are active",
                       true);
    CRecruitment = Radio(Panel3, "CRecruitment", "Active Recruitment", 6, 39, 128,
                         "Active recruitment: active agents contact other agents and force their hypothesis on "
                         "inactive agents");
    CCombination = Radio(Panel3, "CCombination", "Combination", 6, 58, 128,
                         "Both diffusion and recruitment mechanisms working simultaneously");

    // Right column: the lattice area.
    CLatticeNetwork = Radio(page, "CLatticeNetwork", "Lattice", 153, 8, 121,
                            "Creates a lattice SDN - each agent may only communicate with adjacent agents in the grid.");
    Label15 = Heading(page, "Label15", "Lattice Dimensions", 153, 32, 121);
    auto* width = MakeEdit(page, TSettingEdit::ELWidth, 205, 54, 69);
    SetHint(width, "Allows width of agent lattice to be set", Tip);
    Label16 = Caption(page, "Label16", "&Width", 153, 57, 50, width);
    SetHint(Label16, "Width of Agent lattice", Tip);
    auto* height = MakeEdit(page, TSettingEdit::ELHeight, 205, 82, 69);
    SetHint(height, "Allows height of agent lattice to be set", Tip);
    Label17 = Caption(page, "Label17", "&Height", 153, 85, 50, height);
    SetHint(Label17, "Height of agent lattice", Tip);

    Label14 = Heading(page, "Label14", "Diffusion Radius", 153, 164, 121);
    CSetRadius = Named(new QSlider(Qt::Horizontal, page), "CSetRadius", 153, 184, 121, 28);
    CSetRadius->setRange(1, 50);
    CSetRadius->setSingleStep(1);
    CSetRadius->setPageStep(1);
    CSetRadius->setValue(1);
    CSetRadius->setTickInterval(1);
    CSetRadius->setTickPosition(QSlider::TicksBelow);
    SetHint(CSetRadius, "Sets the maximum distance at which agents can communicate in a (2n+1)X(2n+1) square", Tip);
    LCommRadius = Named(new QLabel(QStringLiteral("1"), page), "LCommRadius", 162, 215, 24, 16);
}

void TStatsForm::BuildDocumentsPage() {
    QWidget* page = PDocuments;
    CGenDocument = Named(new QCheckBox(QStringLiteral("Generate Search Space"), page), "CGenDocument", 8, 4, 240, 17);
    CGenDocument->setChecked(true);
    SetHint(CGenDocument,
            "If checked then a random search space will be created with the parameters below.  If not the current "
            "document is used.",
            Tip);

    DocPanel = Named(new QFrame(page), "DocPanel", 0, 24, 285, 228);
    QWidget* panel = DocPanel;
    Label21 = Heading(panel, "Label21", "Search Space Attributes", 0, 0, 285);
    auto* size = MakeEdit(panel, TSettingEdit::ESearchSpace, 200, 18, 73);
    SetHint(size, "Number of characters in the text search space", NoTip);
    Label8 = Caption(panel, "Label8", "Search Space Size", 8, 21, 188, nullptr);
    SetHint(Label8, "Number of characters in the text search space", NoTip);

    Label22 = Heading(panel, "Label22", "Target Attributes", 0, 46, 285);
    auto* modelSize = MakeEdit(panel, TSettingEdit::EModelSize, 200, 64, 73);
    SetHint(modelSize, "Size of the substring to search for", Tip);
    Label9 = Caption(panel, "Label9", "Target Length", 8, 67, 188, nullptr);
    SetHint(Label9, "Size of the substring to search for", Tip);
    auto* instantiation = MakeEdit(panel, TSettingEdit::EModelInstantiation, 200, 90, 73);
    SetHint(instantiation, "How closely the best fit of the model appears in the search space.", Tip);
    Label3 = Caption(panel, "Label3", "Optimal Match", 8, 93, 188, nullptr);
    SetHint(Label3, "How closely the best fit of the model appears in the search space.", Tip);

    Label10 = Heading(panel, "Label10", "Noise statistics", 0, 118, 285);
    auto* noiseLevel = MakeEdit(panel, TSettingEdit::ENoiseLevel, 200, 136, 73);
    SetHint(noiseLevel, "The similarity of each distractor to the model", NoTip);
    Label4 = Caption(panel, "Label4", "Match of distractors", 8, 139, 188, nullptr);
    SetHint(Label4, "The similarity of each distractor to the model", NoTip);
    auto* noiseFrequency = MakeEdit(panel, TSettingEdit::ENoiseFreq, 200, 162, 73);
    SetHint(noiseFrequency, "The amount of search space covered by distractors.", NoTip);
    Label5 = Caption(panel, "Label5", "Distractors in search space", 8, 165, 188, nullptr);
    SetHint(Label5, "The amount of search space covered by distractors.", NoTip);

    BCreateAndCopy = Named(new QPushButton(QStringLiteral("&Generate and copy to main window"), panel),
                           "BCreateAndCopy", 8, 192, 269, 28);
    SetHint(BCreateAndCopy,
            "Generates a random search space with the above parameters and copies it to the main window.", NoTip);
}

void TStatsForm::BuildTerminationPage() {
    QWidget* page = PTermination;
    Label1 = Heading(page, "Label1", "Search Termination", 0, 4, 285);
    GroupBox4 = Named(new QGroupBox(QStringLiteral("Options"), page), "GroupBox4", 8, 24, 146, 100);
    CAutoDetect = Radio(GroupBox4, "CAutoDetect", "Autodetect SS", 8, 18, 134,
                        "Uses a moving average to detect steady state", true);
    CManual = Radio(GroupBox4, "CManual", "Define Steady State", 8, 37, 134,
                    "Allows the expected steady state to be defined");
    CUseMax = Radio(GroupBox4, "CUseMax", "Go To Max Iterations", 8, 56, 134,
                    "Ignores termination criteria and simply stops after a certain number of iterations have "
                    "elapsed.");
    BContinuous = Radio(GroupBox4, "BContinuous", "Run Continuously", 8, 75, 134,
                        "Runs search continuously - Halt button must be pressed to stop.");

    GroupBox3 = Named(new QGroupBox(QStringLiteral("Criteria"), page), "GroupBox3", 160, 24, 117, 100);
    CStrongHalting = Radio(GroupBox3, "CStrongHalting", "Strong Halting", 8, 18, 105,
                           "Uses maximal cluster activity to detect termination", true);
    CWeakHalting = Radio(GroupBox3, "CWeakHalting", "Weak Halting", 8, 37, 105,
                         "Uses total agent activity to detect termination");

    GroupBox2 = Named(new QGroupBox(QStringLiteral("Termination Parameters"), page), "GroupBox2", 8, 130, 269, 120);
    auto* threshold = MakeEdit(GroupBox2, TSettingEdit::EThresh, 180, 18, 73);
    SetHint(threshold, "Threshold that agent activity must exceed before termination criteria is applied", Tip);
    Label2 = Caption(GroupBox2, "Label2", "&Threshold %", 10, 21, 160, threshold);
    auto* tolerance = MakeEdit(GroupBox2, TSettingEdit::ENTolerance, 180, 43, 73);
    SetHint(tolerance, "Tolerance to noise that steady state criteria uses.", Tip);
    Label13 = Caption(GroupBox2, "Label13", "&Noise Tolerance %", 10, 46, 160, tolerance);
    auto* steadyState = MakeEdit(GroupBox2, TSettingEdit::ESteadyState, 180, 68, 73);
    SetHint(steadyState, "Predicted steady state.", Tip);
    Label12 = Caption(GroupBox2, "Label12", "&Steady State %", 10, 71, 160, steadyState);
    auto* maxIterations = MakeEdit(GroupBox2, TSettingEdit::Edit1, 180, 93, 73);
    SetHint(maxIterations, "Maximum number of iterations before search is terminated.", Tip);
    Label20 = Caption(GroupBox2, "Label20", "Maximum Iterations", 10, 96, 160, nullptr);
    // Only the steady state is disabled by design; the page rules do the rest.
    Label12->setEnabled(false);
    steadyState->setEnabled(false);
}

}  // namespace lexidrift
