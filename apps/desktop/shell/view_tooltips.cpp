#include "apps/desktop/shell/view_tooltips.hpp"

#include <cmath>

namespace velmora {
namespace {

// A hand that clicks moves the pointer a pixel or two: that is no move on.
constexpr double moved_on = 4.0;

struct TooltipHold {
  bool held = false;
  double x = 0;
  double y = 0;
};

void hold(GtkWidget* view, TooltipHold* state, double x, double y) {
  state->held = true;
  state->x = x;
  state->y = y;
  // Asks the tooltip again now: the held answer below hides it.
  gtk_widget_trigger_tooltip_query(view);
}

gboolean on_button_press(GtkWidget* view, GdkEventButton* event, gpointer data) {
  hold(view, static_cast<TooltipHold*>(data), event->x, event->y);
  return FALSE;
}

gboolean on_key_press(GtkWidget* view, GdkEventKey*, gpointer data) {
  auto* state = static_cast<TooltipHold*>(data);
  hold(view, state, state->x, state->y);
  return FALSE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* state = static_cast<TooltipHold*>(data);
  if (state->held && std::hypot(event->x - state->x, event->y - state->y) >= moved_on) {
    state->held = false;
  }
  if (!state->held) {
    state->x = event->x;
    state->y = event->y;
  }
  return FALSE;
}

// Runs before WebKit's own answer (the class handler); stopping the
// emission there leaves the answer "no tooltip".
gboolean on_query_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer data) {
  if (!static_cast<TooltipHold*>(data)->held) return FALSE;
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

constexpr const char* hold_key = "velmora-tooltip-hold";

}  // namespace

void hide_tooltips_on_press(WebKitWebView* view) {
  auto* state = new TooltipHold;
  g_object_set_data_full(G_OBJECT(view), hold_key, state,
                         [](gpointer data) { delete static_cast<TooltipHold*>(data); });
  gtk_widget_add_events(GTK_WIDGET(view), GDK_POINTER_MOTION_MASK);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), state);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), state);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), state);
}

void withdraw_tooltip(WebKitWebView* view) {
  auto* state = static_cast<TooltipHold*>(g_object_get_data(G_OBJECT(view), hold_key));
  if (state != nullptr) hold(GTK_WIDGET(view), state, state->x, state->y);
}

}  // namespace velmora
