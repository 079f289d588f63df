// The program reaches WebKitGTK only through the table it fills at run time: a function the
// installed library lacks (renamed, or a library of another series under the same name) shows here,
// not as a blank page in the window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "gtk/WebKitLibrary.h"

namespace {

using gtkpresenter::WebKitLibrary;

TEST(WebKitLibraryTest, EveryFunctionOfTheTableIsFoundAndTheViewIsAWidget) {
    std::string error;
    const auto library = WebKitLibrary::open(error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_EQ(error, "");
#define QM_EXPECT_FOUND(name) EXPECT_NE(reinterpret_cast<void*>(library->name), nullptr) << #name;
    QM_WEBKIT_FUNCTIONS(QM_EXPECT_FOUND)
#undef QM_EXPECT_FOUND
    // What the presenter puts in its mirrors is a GTK widget of the GTK this program links.
    EXPECT_TRUE(g_type_is_a(library->webkit_web_view_get_type(), GTK_TYPE_WIDGET));
    // Opening again (a second window's presenter) finds the library already in.
    EXPECT_NE(WebKitLibrary::open(error), nullptr) << error;
}

}  // namespace
