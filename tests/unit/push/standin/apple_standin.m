/* TEST STAND-IN, not Apple's code: see standin.h. Plain Objective-C for gcc and GNU libobjc,
   without Foundation; each class does only what the push delegate and its tests need. */
#include "standin.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

typedef unsigned long NSUInteger;

/* The blocks ABI header as a caller of a block sees it, and the copy/release the push code
   provides for this run time (Apple's code uses _Block_copy/_Block_release). */
struct standin_block {
  void* isa;
  int flags;
  int reserved;
  void (*invoke)(void);
  void* descriptor;
};
void* tw_block_copy(const void* block);
void tw_block_release(const void* block);

@protocol NSObject
- (BOOL)isKindOfClass:(Class)aClass;
- (BOOL)conformsToProtocol:(Protocol*)aProtocol;
@end

@protocol NSApplicationDelegate <NSObject>
@end

@protocol UNUserNotificationCenterDelegate <NSObject>
@end

__attribute__((objc_root_class))
@interface NSObject <NSObject> {
  Class isa;
}
+ (id)alloc;
+ (id)new;
- (id)init;
+ (Class)class;
- (Class)class;
- (BOOL)isKindOfClass:(Class)aClass;
- (BOOL)conformsToProtocol:(Protocol*)aProtocol;
- (BOOL)respondsToSelector:(SEL)selector;
- (BOOL)isEqual:(id)other;
@end

@implementation NSObject
+ (id)alloc { return class_createInstance(self, 0); }
+ (id)new { return [[self alloc] init]; }
- (id)init { return self; }
+ (Class)class { return self; }
- (Class)class { return object_getClass(self); }
- (BOOL)isKindOfClass:(Class)aClass {
  Class c;
  for (c = object_getClass(self); c != Nil; c = class_getSuperclass(c))
    if (c == aClass) return YES;
  return NO;
}
- (BOOL)conformsToProtocol:(Protocol*)aProtocol {
  Class c;
  for (c = object_getClass(self); c != Nil; c = class_getSuperclass(c))
    if (class_conformsToProtocol(c, aProtocol)) return YES;
  return NO;
}
- (BOOL)respondsToSelector:(SEL)selector {
  return class_respondsToSelector(object_getClass(self), selector);
}
- (BOOL)isEqual:(id)other { return self == other; }
@end

@interface NSString : NSObject {
  char* text;
}
+ (id)stringWithUTF8String:(const char*)utf8;
- (const char*)UTF8String;
@end

@implementation NSString
+ (id)stringWithUTF8String:(const char*)utf8 {
  NSString* s = [[self alloc] init];
  s->text = strdup(utf8 ? utf8 : "");
  return s;
}
- (const char*)UTF8String { return text; }
- (BOOL)isEqual:(id)other {
  if (![other isKindOfClass:[NSString class]]) return NO;
  return strcmp(text, [(NSString*)other UTF8String]) == 0;
}
@end

@interface NSData : NSObject {
  unsigned char* bytes;
  NSUInteger length;
}
+ (id)dataWithBytes:(const void*)b length:(NSUInteger)n;
- (const void*)bytes;
- (NSUInteger)length;
@end

@implementation NSData
+ (id)dataWithBytes:(const void*)b length:(NSUInteger)n {
  NSData* d = [[self alloc] init];
  d->bytes = malloc(n ? n : 1);
  if (n) memcpy(d->bytes, b, n);
  d->length = n;
  return d;
}
- (const void*)bytes { return length ? bytes : NULL; }
- (NSUInteger)length { return length; }
@end

@interface NSError : NSObject {
@public
  id description;
}
- (id)localizedDescription;
@end

@implementation NSError
- (id)localizedDescription { return description; }
@end

@interface NSDictionary : NSObject {
@public
  id key;
  id value;
}
- (id)objectForKey:(id)k;
@end

@implementation NSDictionary
- (id)objectForKey:(id)k { return (key != nil && [key isEqual:k]) ? value : nil; }
@end

@interface UNNotificationContent : NSObject {
@public
  id userInfo;
}
- (id)userInfo;
@end
@implementation UNNotificationContent
- (id)userInfo { return userInfo; }
@end

@interface UNNotificationRequest : NSObject {
@public
  id content;
}
- (id)content;
@end
@implementation UNNotificationRequest
- (id)content { return content; }
@end

@interface UNNotification : NSObject {
@public
  id request;
}
- (id)request;
@end
@implementation UNNotification
- (id)request { return request; }
@end

@interface UNNotificationResponse : NSObject {
@public
  id notification;
}
- (id)notification;
@end
@implementation UNNotificationResponse
- (id)notification { return notification; }
@end

/* The scripts and records, shared by the classes below. */
static struct {
  id app_delegate;
  id center_delegate;
  int registrations;
  enum standin_registration registration_mode;
  unsigned char token[64];
  unsigned long token_length;
  char registration_error[256];
  int granted;
  int refuse_with_error;
  char authorization_error[256];
  unsigned long authorization_options;
  int authorizations;
  int own_token_handler_calls;
} state;
static pthread_mutex_t state_lock = PTHREAD_MUTEX_INITIALIZER;

/* Declared only so NSApplication's messages to its delegate compile; the push delegate adds them at run time. */
@interface NSObject (StandinAppDelegateMessages)
- (void)application:(id)app didRegisterForRemoteNotificationsWithDeviceToken:(id)token;
- (void)application:(id)app didFailToRegisterForRemoteNotificationsWithError:(id)error;
@end

@interface NSApplication : NSObject
+ (id)sharedApplication;
- (id)delegate;
- (void)setDelegate:(id)delegate;
- (void)registerForRemoteNotifications;
@end

@implementation NSApplication
+ (id)sharedApplication {
  static id shared;
  if (shared == nil) shared = [[self alloc] init];
  return shared;
}
- (id)delegate { return state.app_delegate; }
- (void)setDelegate:(id)delegate { state.app_delegate = delegate; }
- (void)registerForRemoteNotifications {
  enum standin_registration mode;
  id delegate;
  id answer = nil;
  pthread_mutex_lock(&state_lock);
  state.registrations++;
  mode = state.registration_mode;
  delegate = state.app_delegate;
  if (mode == STANDIN_REGISTER_TOKEN)
    answer = [NSData dataWithBytes:state.token length:state.token_length];
  else if (mode == STANDIN_REGISTER_FAIL)
    answer = standin_error(state.registration_error);
  pthread_mutex_unlock(&state_lock);
  if (mode == STANDIN_REGISTER_TOKEN)
    [delegate application:self didRegisterForRemoteNotificationsWithDeviceToken:answer];
  else if (mode == STANDIN_REGISTER_FAIL)
    [delegate application:self didFailToRegisterForRemoteNotificationsWithError:answer];
}
@end

struct authorization_answer {
  void* block;
  BOOL granted;
  id error;
};

static void* answer_authorization(void* arg) {
  struct authorization_answer* a = arg;
  struct standin_block* block = a->block;
  ((void (*)(void*, BOOL, id))block->invoke)(block, a->granted, a->error);
  tw_block_release(block);
  free(a);
  return NULL;
}

@interface UNUserNotificationCenter : NSObject
+ (id)currentNotificationCenter;
- (id)delegate;
- (void)setDelegate:(id)delegate;
- (void)requestAuthorizationWithOptions:(NSUInteger)options completionHandler:(void*)handler;
@end

@implementation UNUserNotificationCenter
+ (id)currentNotificationCenter {
  static id current;
  if (current == nil) current = [[self alloc] init];
  return current;
}
- (id)delegate { return state.center_delegate; }
- (void)setDelegate:(id)delegate { state.center_delegate = delegate; }
- (void)requestAuthorizationWithOptions:(NSUInteger)options completionHandler:(void*)handler {
  pthread_t thread;
  struct authorization_answer* a = malloc(sizeof *a);
  pthread_mutex_lock(&state_lock);
  state.authorizations++;
  state.authorization_options = options;
  a->granted = state.granted ? YES : NO;
  a->error = state.refuse_with_error ? standin_error(state.authorization_error) : nil;
  pthread_mutex_unlock(&state_lock);
  a->block = tw_block_copy(handler); /* kept past this call, so copied */
  pthread_create(&thread, NULL, answer_authorization, a);
  pthread_detach(thread);
}
@end

/* Makes sure the protocols are registered with the run time even though no compiled class
   adopts UNUserNotificationCenterDelegate. */
Protocol* standin_protocols[] = {@protocol(NSObject), @protocol(NSApplicationDelegate),
                                 @protocol(UNUserNotificationCenterDelegate)};

void standin_reset(void) {
  pthread_mutex_lock(&state_lock);
  memset(&state, 0, sizeof state);
  pthread_mutex_unlock(&state_lock);
}

id standin_string(const char* utf8) { return [NSString stringWithUTF8String:utf8]; }
id standin_data(const void* bytes, unsigned long length) {
  return [NSData dataWithBytes:bytes length:length];
}
id standin_error(const char* description) {
  NSError* e = [[NSError alloc] init];
  e->description = standin_string(description);
  return e;
}
id standin_dictionary(id key, id value) {
  NSDictionary* d = [[NSDictionary alloc] init];
  d->key = key;
  d->value = value;
  return d;
}
id standin_response(id user_info) {
  UNNotificationContent* content = [[UNNotificationContent alloc] init];
  UNNotificationRequest* request = [[UNNotificationRequest alloc] init];
  UNNotification* notification = [[UNNotification alloc] init];
  UNNotificationResponse* response = [[UNNotificationResponse alloc] init];
  content->userInfo = user_info;
  request->content = content;
  notification->request = request;
  response->notification = notification;
  return response;
}

static void own_token_handler(id self, SEL cmd, id app, id token) {
  (void)self, (void)cmd, (void)app, (void)token;
  pthread_mutex_lock(&state_lock);
  state.own_token_handler_calls++;
  pthread_mutex_unlock(&state_lock);
}

Class standin_make_app_delegate_class(const char* name, int handles_token) {
  Class c = objc_allocateClassPair([NSObject class], name, 0);
  if (c == Nil) return Nil;
  class_addProtocol(c, @protocol(NSApplicationDelegate));
  if (handles_token)
    class_addMethod(c, sel_registerName("application:didRegisterForRemoteNotificationsWithDeviceToken:"),
                    (IMP)(void (*)(void))own_token_handler, "v@:@@");
  objc_registerClassPair(c);
  return c;
}
int standin_own_token_handler_calls(void) {
  int n;
  pthread_mutex_lock(&state_lock);
  n = state.own_token_handler_calls;
  pthread_mutex_unlock(&state_lock);
  return n;
}

id standin_application(void) { return [NSApplication sharedApplication]; }
void standin_set_app_delegate(id delegate) { [[NSApplication sharedApplication] setDelegate:delegate]; }
int standin_registration_count(void) {
  int n;
  pthread_mutex_lock(&state_lock);
  n = state.registrations;
  pthread_mutex_unlock(&state_lock);
  return n;
}
void standin_script_registration(enum standin_registration mode, const void* token,
                                 unsigned long length, const char* error) {
  pthread_mutex_lock(&state_lock);
  state.registration_mode = mode;
  if (length > sizeof state.token) length = sizeof state.token;
  if (token && length) memcpy(state.token, token, length);
  state.token_length = length;
  strncpy(state.registration_error, error ? error : "", sizeof state.registration_error - 1);
  pthread_mutex_unlock(&state_lock);
}

id standin_center(void) { return [UNUserNotificationCenter currentNotificationCenter]; }
id standin_center_delegate(void) { return state.center_delegate; }
void standin_script_authorization(int granted, const char* error) {
  pthread_mutex_lock(&state_lock);
  state.granted = granted;
  state.refuse_with_error = error != NULL;
  strncpy(state.authorization_error, error ? error : "", sizeof state.authorization_error - 1);
  pthread_mutex_unlock(&state_lock);
}
unsigned long standin_last_authorization_options(void) {
  unsigned long n;
  pthread_mutex_lock(&state_lock);
  n = state.authorization_options;
  pthread_mutex_unlock(&state_lock);
  return n;
}
int standin_authorization_count(void) {
  int n;
  pthread_mutex_lock(&state_lock);
  n = state.authorizations;
  pthread_mutex_unlock(&state_lock);
  return n;
}
