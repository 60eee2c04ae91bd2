/* TEST STAND-IN, not Apple's code: a few classes with the names and messages of the AppKit,
   Foundation and UserNotifications classes that the push delegate talks to, written from what
   that code expects of them, so it can run against GNU libobjc on Linux. This header is the
   tests' handle on them: building values and scripting and reading the "system". */
#ifndef TARNWICK_PUSH_STANDIN_H
#define TARNWICK_PUSH_STANDIN_H

#include <objc/runtime.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the application delegate, the centre's delegate, the scripts and the records. */
void standin_reset(void);

/* Values. */
id standin_string(const char* utf8);
id standin_data(const void* bytes, unsigned long length);
id standin_error(const char* description);
/* A dictionary with one entry, or none when key is NULL. */
id standin_dictionary(id key, id value);
/* A notification response whose content's userInfo is `user_info` (may be nil). */
id standin_response(id user_info);

/* A new NSObject subclass named `name` to serve as the application delegate's class; with
   `handles_token` it implements application:didRegisterForRemoteNotificationsWithDeviceToken:
   itself (counted by standin_own_token_handler_calls). */
Class standin_make_app_delegate_class(const char* name, int handles_token);
int standin_own_token_handler_calls(void);

/* NSApplication. */
id standin_application(void);
void standin_set_app_delegate(id delegate);
int standin_registration_count(void);
/* What registerForRemoteNotifications answers with, through the application delegate, on
   the thread that called it. */
enum standin_registration {
  STANDIN_REGISTER_SILENT,
  STANDIN_REGISTER_TOKEN,
  STANDIN_REGISTER_FAIL
};
void standin_script_registration(enum standin_registration mode, const void* token,
                                 unsigned long length, const char* error);

/* UNUserNotificationCenter. */
id standin_center(void);
id standin_center_delegate(void);
/* How requestAuthorizationWithOptions:completionHandler: answers: on a thread of its own, as
   the system does, with `granted` and an error with `error` as its description (NULL: none). */
void standin_script_authorization(int granted, const char* error);
unsigned long standin_last_authorization_options(void);
int standin_authorization_count(void);

#ifdef __cplusplus
}
#endif

#endif
