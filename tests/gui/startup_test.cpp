// Start-up and shutdown of the whole window.
#include "gui_fixture.h"

TEST_F(GuiFixture, ReturningUserOpensTheDefaultNotebookCreatingItWhenMissing) {
    MarkReturningUser();
    ASSERT_FALSE(QFile::exists(KvGlobal::DefaultNotebookPath()));
    Start();
    EXPECT_TRUE(QFile::exists(KvGlobal::DefaultNotebookPath()));
    EXPECT_EQ(Page(), PageHome);
}
