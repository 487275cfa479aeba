// The four pages of the options window as tables: every control with its
// place, caption, default, hint and access key, in reading order (left
// column, then right; top to bottom), which is also the tab order.

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>

#include "winlib/FormTable.h"
#include "options/Stats.h"

namespace lexidrift {

namespace {

using K = TControlKind;

// Rows that name GroupBox1 are placed relative to that box: CModelInstantiation starts at 90 and
// is 17 high, so it ends at 107 of the box's 116. The box itself ends at 24 + 116 = 140 on the
// page, and the edits below it start at 146. A caption 16 high is set 3 lower than its edit of 21,
// which centres the two on one line. The first string of a row is the key by which BuildPage and
// BuildStatisticsPage find the control, so a new name has to be changed there too.
const TFormRow StatisticsRows[] = {
    {K::Heading, "Label11", nullptr, 0, 4, 285, 16, "Statistics Retrieval", nullptr, NoTip},
    {K::Group, "GroupBox1", nullptr, 8, 24, 269, 116, "Parameter to Vary", nullptr, NoTip},
    {K::Radio, "CAverageOnly", "GroupBox1", 10, 18, 240, 17, "Average Activity",
     "Averages agent activity over several iterations.", Tip, nullptr, Checked},
    {K::Radio, "CAgentPop", "GroupBox1", 10, 36, 240, 17, "Agent Population", "Varies the agent population", Tip},
    {K::Radio, "CSearchSize", "GroupBox1", 10, 54, 240, 17, "Search Space", "Varies the size of the search space.",
     Tip},
    {K::Radio, "CModelSize", "GroupBox1", 10, 72, 240, 17, "Model Size", "Varies the model size", Tip},
    {K::Radio, "CModelInstantiation", "GroupBox1", 10, 90, 240, 17, "Model Instantiation",
     "Varies the model instantiation", Tip},
    {K::Label, "Label6", nullptr, 8, 149, 188, 16, "&Maximum Iterations to test to",
     "For evry search this number of iterations is tested to", Tip, "EMaxIterations"},
    {K::Edit, "EMaxIterations", nullptr, 200, 146, 73, 21, nullptr, nullptr, NoTip},
    {K::Label, "Label7", nullptr, 8, 177, 188, 16, "&Trials to average over",
     "Defines the number of searches over which to average convergence results", Tip, "ETrials"},
    {K::Edit, "ETrials", nullptr, 200, 174, 73, 21, nullptr, nullptr, NoTip},
    {K::Button, "BDrawGraph", nullptr, 4, 204, 277, 40, "Draw Me a &Graph!",
     "Creates a graph of the currently selected parameters", Tip},
};

// CFullNetwork and CLatticeNetwork both lie directly on the page, so Qt lets them exclude each
// other although they head different columns. The buttons for context sensitivity and recruitment
// sit on Panel2 and Panel3 so that a choice on one panel leaves the other panel and the network
// kind alone; each of the three sets therefore has its own Checked row. The left column ends at 8
// + 137 = 145 and the right one starts at 153.
const TFormRow NetworkRows[] = {
    // Left column: network kind, population, context sensitivity, recruitment.
    {K::Radio, "CFullNetwork", nullptr, 8, 8, 137, 17, "Fully Connected",
     "Creates a fully interconnected SDN - each agent can communicate with all others.", Tip, nullptr, Checked},
    {K::Label, "Label18", nullptr, 8, 30, 121, 16, "&Population", nullptr, NoTip, "EPopulation"},
    {K::Edit, "EPopulation", nullptr, 8, 48, 121, 21, nullptr, "Sets the population of agents in the network", NoTip},
    {K::Panel, "Panel2", nullptr, 8, 76, 137, 84, nullptr, nullptr, NoTip},
    {K::Heading, "Label19", "Panel2", 0, 2, 137, 16, "Context Sensitivity", nullptr, NoTip, "Panel2"},
    {K::Radio, "CNoContext", "Panel2", 6, 20, 128, 17, "None", "Active agents do not check other agents.", Tip,
     nullptr, Checked},
    {K::Radio, "CContextFree", "Panel2", 6, 39, 128, 17, "Context Free",
     "Active agents become inactive if they randomly select another active agent.", Tip},
    {K::Radio, "CContextSensitive", "Panel2", 6, 58, 128, 17, "Context Sensitive",
     "Active agents become inactive if they randomly select another active agent with the same mapping.", Tip},
    {K::Panel, "Panel3", nullptr, 8, 164, 137, 84, nullptr, nullptr, NoTip},
    {K::Heading, "Label23", "Panel3", 0, 2, 137, 16, "Recruitment Type", nullptr, NoTip, "Panel3"},
    {K::Radio, "CDiffusion", "Panel3", 6, 20, 128, 17, "Passive Diffusion",
     "Normal diffusion operation: inactive agents contact other agents and hypotheses are passed if the contacted "
     "agents are active",
     Tip, nullptr, Checked},
    {K::Radio, "CRecruitment", "Panel3", 6, 39, 128, 17, "Active Recruitment",
     "Active recruitment: active agents contact other agents and force their hypothesis on inactive agents", Tip},
    {K::Radio, "CCombination", "Panel3", 6, 58, 128, 17, "Combination",
     "Both diffusion and recruitment mechanisms working simultaneously", Tip},
    // Right column: the lattice area.
    {K::Radio, "CLatticeNetwork", nullptr, 153, 8, 121, 17, "Lattice",
     "Creates a lattice SDN - each agent may only communicate with adjacent agents in the grid.", Tip},
    {K::Heading, "Label15", nullptr, 153, 32, 121, 16, "Lattice Dimensions", nullptr, NoTip},
    {K::Label, "Label16", nullptr, 153, 57, 50, 16, "&Width", "Width of Agent lattice", Tip, "ELWidth"},
    {K::Edit, "ELWidth", nullptr, 205, 54, 69, 21, nullptr, "Allows width of agent lattice to be set", Tip},
    {K::Label, "Label17", nullptr, 153, 85, 50, 16, "&Height", "Height of agent lattice", Tip, "ELHeight"},
    {K::Edit, "ELHeight", nullptr, 205, 82, 69, 21, nullptr, "Allows height of agent lattice to be set", Tip},
    {K::Heading, "Label14", nullptr, 153, 164, 121, 16, "Diffusion Radius", nullptr, NoTip, "CSetRadius"},
    {K::Slider, "CSetRadius", nullptr, 153, 184, 121, 28, nullptr,
     "Sets the maximum distance at which agents can communicate in a (2n+1)X(2n+1) square", Tip},
    {K::Label, "LCommRadius", nullptr, 162, 215, 24, 16, "1", nullptr, NoTip},
};

// DocPanel is the parent of every row after it. Qt disables children along with their parent, so
// one call on the panel greys out its labels, edits and button while the check box stays usable.
// Places are counted from the panel's corner at 0, 24: ESearchSpace at 18 stands at 42 on the
// page. The button ends at 192 + 28 = 220 of the panel's 228, so a further line of controls needs
// a taller panel. A caption and its edit carry the same hint, to be changed together.
const TFormRow DocumentsRows[] = {
    {K::Check, "CGenDocument", nullptr, 8, 4, 240, 17, "Generate Search Space",
     "If checked then a random search space will be created with the parameters below.  If not the current "
     "document is used.",
     Tip, nullptr, Checked},
    // Everything below the check box lies on the panel that it switches.
    {K::Area, "DocPanel", nullptr, 0, 24, 285, 228, nullptr, nullptr, NoTip},
    {K::Heading, "Label21", "DocPanel", 0, 0, 285, 16, "Search Space Attributes", nullptr, NoTip},
    {K::Label, "Label8", "DocPanel", 8, 21, 188, 16, "Search Space Size", "Number of characters in the text search space",
     NoTip, "ESearchSpace"},
    {K::Edit, "ESearchSpace", "DocPanel", 200, 18, 73, 21, nullptr, "Number of characters in the text search space",
     NoTip},
    {K::Heading, "Label22", "DocPanel", 0, 46, 285, 16, "Target Attributes", nullptr, NoTip},
    {K::Label, "Label9", "DocPanel", 8, 67, 188, 16, "Target Length", "Size of the substring to search for", Tip,
     "EModelSize"},
    {K::Edit, "EModelSize", "DocPanel", 200, 64, 73, 21, nullptr, "Size of the substring to search for", Tip},
    {K::Label, "Label3", "DocPanel", 8, 93, 188, 16, "Optimal Match",
     "How closely the best fit of the model appears in the search space.", Tip, "EModelInstantiation"},
    {K::Edit, "EModelInstantiation", "DocPanel", 200, 90, 73, 21, nullptr,
     "How closely the best fit of the model appears in the search space.", Tip},
    {K::Heading, "Label10", "DocPanel", 0, 118, 285, 16, "Noise statistics", nullptr, NoTip},
    {K::Label, "Label4", "DocPanel", 8, 139, 188, 16, "Match of distractors",
     "The similarity of each distractor to the model", NoTip, "ENoiseLevel"},
    {K::Edit, "ENoiseLevel", "DocPanel", 200, 136, 73, 21, nullptr, "The similarity of each distractor to the model",
     NoTip},
    {K::Label, "Label5", "DocPanel", 8, 165, 188, 16, "Distractors in search space",
     "The amount of search space covered by distractors.", NoTip, "ENoiseFreq"},
    {K::Edit, "ENoiseFreq", "DocPanel", 200, 162, 73, 21, nullptr, "The amount of search space covered by distractors.",
     NoTip},
    {K::Button, "BCreateAndCopy", "DocPanel", 8, 192, 269, 28, "&Generate and copy to main window",
     "Generates a random search space with the above parameters and copies it to the main window.", NoTip},
};

// GroupBox4 and GroupBox3 hold independent choices, so each has its own Checked row. They stand
// side by side: the first ends at 8 + 146 = 154, the second starts at 160. The default CAutoDetect
// goes with the disabled steady state, which is a value to enter for CManual. BContinuous is the
// fourth radio button of the Options choices, although it shares its first letter with the push
// buttons.
const TFormRow TerminationRows[] = {
    {K::Heading, "Label1", nullptr, 0, 4, 285, 16, "Search Termination", nullptr, NoTip},
    {K::Group, "GroupBox4", nullptr, 8, 24, 146, 100, "Options", nullptr, NoTip},
    {K::Radio, "CAutoDetect", "GroupBox4", 8, 18, 134, 17, "Autodetect SS",
     "Uses a moving average to detect steady state", Tip, nullptr, Checked},
    {K::Radio, "CManual", "GroupBox4", 8, 37, 134, 17, "Define Steady State",
     "Allows the expected steady state to be defined", Tip},
    {K::Radio, "CUseMax", "GroupBox4", 8, 56, 134, 17, "Go To Max Iterations",
     "Ignores termination criteria and simply stops after a certain number of iterations have elapsed.", Tip},
    {K::Radio, "BContinuous", "GroupBox4", 8, 75, 134, 17, "Run Continuously",
     "Runs search continuously - Halt button must be pressed to stop.", Tip},
    {K::Group, "GroupBox3", nullptr, 160, 24, 117, 100, "Criteria", nullptr, NoTip},
    {K::Radio, "CStrongHalting", "GroupBox3", 8, 18, 105, 17, "Strong Halting",
     "Uses maximal cluster activity to detect termination", Tip, nullptr, Checked},
    {K::Radio, "CWeakHalting", "GroupBox3", 8, 37, 105, 17, "Weak Halting",
     "Uses total agent activity to detect termination", Tip},
    {K::Group, "GroupBox2", nullptr, 8, 130, 269, 120, "Termination Parameters", nullptr, NoTip},
    {K::Label, "Label2", "GroupBox2", 10, 21, 160, 16, "&Threshold %", nullptr, NoTip, "EThresh"},
    {K::Edit, "EThresh", "GroupBox2", 180, 18, 73, 21, nullptr,
     "Threshold that agent activity must exceed before termination criteria is applied", Tip},
    {K::Label, "Label13", "GroupBox2", 10, 46, 160, 16, "&Noise Tolerance %", nullptr, NoTip, "ENTolerance"},
    {K::Edit, "ENTolerance", "GroupBox2", 180, 43, 73, 21, nullptr, "Tolerance to noise that steady state criteria uses.",
     Tip},
    // Only the steady state is disabled by design; the page rules do the rest.
    {K::Label, "Label12", "GroupBox2", 10, 71, 160, 16, "&Steady State %", nullptr, NoTip, "ESteadyState", Disabled},
    {K::Edit, "ESteadyState", "GroupBox2", 180, 68, 73, 21, nullptr, "Predicted steady state.", Tip, nullptr, Disabled},
    {K::Label, "Label20", "GroupBox2", 10, 96, 160, 16, "Maximum Iterations", nullptr, NoTip, "Edit1"},
    {K::Edit, "Edit1", "GroupBox2", 180, 93, 73, 21, nullptr, "Maximum number of iterations before search is terminated.",
     Tip},
};

}  // namespace

// Runs once for each page. BuildForm makes the controls, then every setting edit is looked up by
// name; one that belongs to another page is not found here and is left to the call that builds
// that page. FEdits is thus filled piece by piece, and Edit() gives a null pointer for an edit
// whose page has not been built yet.
TBuiltForm TStatsForm::BuildPage(QWidget* page, std::span<const TFormRow> rows) {
    TBuiltForm form = BuildForm(page, rows);
    // The index is both the TSettingEdit value and the place in FEdits, the reverse of the cast in
    // Edit(), so the enumerators have to run from 0 to SettingEditCount - 1 without a gap.
    for (int i = 0; i < SettingEditCount; ++i) {
        const auto edit = static_cast<TSettingEdit>(i);
        // SettingEditName has to spell the name exactly as the table row does; otherwise the entry
        // in FEdits stays null without any message.
        if (auto* control = form.Find<QLineEdit>(SettingEditName(edit))) {
            // The tables give the edits no caption, so their first text comes from the settings
            // record, as it stands when the page is built.
            control->setText(QString::fromStdString(SettingText(FSettings, edit)));
            FEdits[i] = control;
        }
    }
    // The caller still needs the form, to take the controls that are not setting edits.
    return form;
}

// PStatistics must exist before this call, because the controls are built on it. Take looks a
// control up by its row name and stores it in the member, which is null until then. EMaxIterations
// and ETrials have no member of their own and are reached through Edit().
void TStatsForm::BuildStatisticsPage() {
    const TBuiltForm form = BuildPage(PStatistics, StatisticsRows);
    form.Take(Label11, "Label11");
    form.Take(GroupBox1, "GroupBox1");
    form.Take(CAverageOnly, "CAverageOnly");
    form.Take(CAgentPop, "CAgentPop");
    form.Take(CSearchSize, "CSearchSize");
    form.Take(CModelSize, "CModelSize");
    form.Take(CModelInstantiation, "CModelInstantiation");
    form.Take(Label6, "Label6");
    form.Take(Label7, "Label7");
    form.Take(BDrawGraph, "BDrawGraph");
    // BDrawGraph is set only by the Take above, so this has to come after it. The icon is asked of
    // the button's own style and so matches the look of the platform.
    BDrawGraph->setIcon(BDrawGraph->style()->standardIcon(QStyle::SP_DialogApplyButton));
}

// The table rows carry no range, steps or ticks, so the slider is completed by hand once
// CSetRadius has been taken. EPopulation, ELWidth and ELHeight are not taken here because
// BuildPage has already put them in FEdits.
void TStatsForm::BuildNetworkPage() {
    const TBuiltForm form = BuildPage(PNetwork, NetworkRows);
    form.Take(CFullNetwork, "CFullNetwork");
    form.Take(Label18, "Label18");
    form.Take(Panel2, "Panel2");
    form.Take(Label19, "Label19");
    form.Take(CNoContext, "CNoContext");
    form.Take(CContextFree, "CContextFree");
    form.Take(CContextSensitive, "CContextSensitive");
    form.Take(Panel3, "Panel3");
    form.Take(Label23, "Label23");
    form.Take(CDiffusion, "CDiffusion");
    form.Take(CRecruitment, "CRecruitment");
    form.Take(CCombination, "CCombination");
    form.Take(CLatticeNetwork, "CLatticeNetwork");
    form.Take(Label15, "Label15");
    form.Take(Label16, "Label16");
    form.Take(Label17, "Label17");
    form.Take(Label14, "Label14");
    form.Take(CSetRadius, "CSetRadius");
    form.Take(LCommRadius, "LCommRadius");
    // By the hint's formula (2n+1), a radius of 1 gives a square of 3 by 3 agents and 50 gives 101
    // by 101. The range is set before the value, since Qt pulls a value outside the range to its
    // nearer end.
    CSetRadius->setRange(1, 50);
    CSetRadius->setSingleStep(1);
    // Qt's default page step is 10; with 1, the Page keys also move the radius by a single unit.
    CSetRadius->setPageStep(1);
    // Has to agree with the caption "1" that LCommRadius gets in NetworkRows.
    CSetRadius->setValue(1);
    CSetRadius->setTickInterval(1);
    // A Qt slider draws no ticks by default, so the interval above shows only because of this
    // line.
    CSetRadius->setTickPosition(QSlider::TicksBelow);
}

void TStatsForm::BuildDocumentsPage() {
    const TBuiltForm form = BuildPage(PDocuments, DocumentsRows);
    form.Take(CGenDocument, "CGenDocument");
    // Disabling this frame leaves the own enabled flags of the controls on it as they were;
    // OwnEnabled reads those flags, so the two states can differ.
    form.Take(DocPanel, "DocPanel");
    form.Take(Label21, "Label21");
    form.Take(Label8, "Label8");
    form.Take(Label22, "Label22");
    form.Take(Label9, "Label9");
    form.Take(Label3, "Label3");
    form.Take(Label10, "Label10");
    form.Take(Label4, "Label4");
    form.Take(Label5, "Label5");
    form.Take(BCreateAndCopy, "BCreateAndCopy");
}

// Label12 and ESteadyState arrive disabled from their rows. Code that enables one has to enable
// the other as well: the label through the member taken here, the edit through Edit().
void TStatsForm::BuildTerminationPage() {
    const TBuiltForm form = BuildPage(PTermination, TerminationRows);
    form.Take(Label1, "Label1");
    form.Take(GroupBox4, "GroupBox4");
    form.Take(CAutoDetect, "CAutoDetect");
    form.Take(CManual, "CManual");
    form.Take(CUseMax, "CUseMax");
    form.Take(BContinuous, "BContinuous");
    form.Take(GroupBox3, "GroupBox3");
    form.Take(CStrongHalting, "CStrongHalting");
    form.Take(CWeakHalting, "CWeakHalting");
    form.Take(GroupBox2, "GroupBox2");
    form.Take(Label2, "Label2");
    form.Take(Label13, "Label13");
    form.Take(Label12, "Label12");
    form.Take(Label20, "Label20");
}

}  // namespace lexidrift
